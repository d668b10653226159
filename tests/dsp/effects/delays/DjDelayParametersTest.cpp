// The DJ delay's parameter rows: each mode shows its own lists on rows 2..5 from constant rows.
#include "dsp/effects/delays/DjDelayParameters.h"

#include <gtest/gtest.h>

#include <string>

#include "dsp/core/base/Q6ParameterType.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
namespace P = DjDelayParameters;

namespace {

// Option count of a list type (0 for a continuous type) and its first option.
int djOptionCount(const xrParameterEntry* row, std::string* first = nullptr) {
    int count = 0;
    // The list length comes back through the reference argument, and a continuous type is told
    // apart by its null list, so the null check decides the result rather than the count alone.
    const char* const* options = row->type->getOptions(count);
    if (first != nullptr && options != nullptr && count > 0)
        *first = options[0];
    return options != nullptr ? count : 0;
}

} // namespace

TEST(DjDelayParametersTest, RowsFollowTheMode) {
    struct Case {
        int mode;
        int64_t index;
        int options; // 0: a continuous type
        const char* first;
    };
    // Modes -1 and 99 lie outside the list and answer with the rows of mode 0: 12 options from
    // "Time 1/32" on kParam1 and a lone "--" on kParam2.
    const Case cases[] = {
        {0, P::kParam1, 12, "Time 1/32"},  {0, P::kParam2, 1, "--"},        {1, P::kParam1, 11, "Time 1/16"},
        {1, P::kParam2, 9, "1"},           {3, P::kParam1, 9, "Time 1/4"},  {4, P::kParam1, 13, "Patt 1"},
        {4, P::kParam2, 3, "1 Bar"},       {5, P::kParam2, 3, "Reso Low"},  {6, P::kParam1, 8, "Time 1/16"},
        {7, P::kParam2, 4, "Scl Maj"},     {8, P::kParam2, 5, "Scl Maj"},   {9, P::kParam2, 0, ""},
        {10, P::kParam1, 5, "Time 1/4"},   {11, P::kParam1, 7, "Time 1/32"}, {12, P::kParam1, 8, "Time 1/4"},
        {12, P::kParam2, 0, ""},           {12, P::kDepth, 1, "--"},        {12, P::kLowHigh, 1, "--"},
        {11, P::kDepth, 0, ""},            {16, P::kParam1, 13, "Patt 1"},  {-1, P::kParam1, 12, "Time 1/32"},
        {99, P::kParam2, 1, "--"},
    };
    for (const Case& c : cases) {
        const xrParameterEntry* row = P::row(c.index, c.mode);
        ASSERT_NE(nullptr, row);
        // Declared afresh for each case because djOptionCount leaves it untouched on a continuous
        // row; a shared string would still hold the previous case's option.
        std::string first;
        EXPECT_EQ(c.options, djOptionCount(row, &first)) << c.mode << " " << c.index;
        EXPECT_EQ(std::string(c.first), first) << c.mode << " " << c.index;
        // A mode may swap a row's type, but its id and default must stay those of the base table.
        EXPECT_STREQ(P::table()[c.index].id, row->id);
        EXPECT_EQ(P::table()[c.index].defaultValue, row->defaultValue);
    }
    // A bad row index gives null, whereas a bad mode still gets a row.
    EXPECT_EQ(nullptr, P::row(8, 0));
    EXPECT_EQ(nullptr, P::row(-1, 0));
    EXPECT_STREQ("LP/HP", P::table()[P::kLowHigh].name);
    // Seventeen options make 0..16 the valid modes.
    EXPECT_EQ(17, djOptionCount(&P::table()[P::kMode]));
}

} // namespace ZORV_TEST_FILE
