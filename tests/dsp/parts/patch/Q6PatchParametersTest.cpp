/*
 * Checks the patch's parameter table twice: directly by index through getPatchParameterRow, and
 * then through the slot in which a Q6Patch registers the table for itself. The table pairs each
 * index with an id, a default between 0 and 1, a group, a hint and a value type that writes the
 * display text. The visible rows come first, so 73 is both their count and the index of the first
 * entry after them. Both tests pin the layout, so moving or adding a row shifts numbers in each.
 */
#include "dsp/parts/patch/Q6PatchParameters.h"
#include "dsp/parts/patch/Q6Patch.h"

#include "tests/support/TestFileNamespace.h"
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

TEST(Q6PatchParameterTable, RowsAreNumberedUniqueAndTyped) {
    std::set<std::string> ids;
    for (int i = 0; i < Q6PatchParameters::kValues; ++i) {
        const xrParameterEntry* row = getPatchParameterRow(i);
        ASSERT_NE(nullptr, row);
        EXPECT_EQ(i, row->index);
        // insert reports false in second when the id is already in the set, so a duplicate fails
        // here and is named in the message.
        EXPECT_TRUE(ids.insert(row->id).second) << row->id;
        EXPECT_GE(row->defaultValue, 0.0f);
        EXPECT_LE(row->defaultValue, 1.0f);
        // Every visible row has a type and a name.
        if (i < Q6PatchParameters::kVisible) {
            EXPECT_NE(nullptr, row->type) << row->id;
            EXPECT_NE(nullptr, row->name) << row->id;
        }
    }
    // Index 128 is the last row, so both neighbours of the valid range must answer null instead of
    // reading past the table.
    EXPECT_EQ(nullptr, getPatchParameterRow(129));
    EXPECT_EQ(nullptr, getPatchParameterRow(-1));
    const std::pair<int, const char*> named[] = {
        {5, "OutputBus"},     {17, "Send4Level"}, {41, "Edit1"},           {50, "Mod1Rate"}, {72, "Mod2Depth"},
        {73, "MasterVolume"}, {86, "SoloActive"}, {100, "MuteGroup8Poly"}, {111, "UiRef"},   {128, "SFPartParamTable"}};
    for (const auto& [index, id] : named) {
        EXPECT_STREQ(id, getPatchParameterRow(index)->id);
    }
    EXPECT_EQ(Q6PatchParameters::kText, getPatchParameterRow(101)->group);
    EXPECT_EQ(0, getPatchParameterRow(102)->group); // raw data
    EXPECT_EQ(3, getPatchParameterRow(5)->hint);
    EXPECT_EQ(3, getPatchParameterRow(35)->hint);
    EXPECT_EQ(0, getPatchParameterRow(36)->hint);

    char text[72];
    // The text shows two shares of one whole: 0.25 gives 25 to the second side and leaves 75 for
    // the first.
    getPatchParameterRow(57)->type->valueText(text, sizeof text, 0.25f);
    EXPECT_STREQ("75:25", text);
    getPatchParameterRow(5)->type->valueText(text, sizeof text, getPatchParameterRow(5)->defaultValue);
    EXPECT_STREQ("Out 1", text);
    getPatchParameterRow(8)->type->valueText(text, sizeof text, 0.0f);
    EXPECT_STREQ("-Inf", text);
}

TEST(Q6PatchParameterTable, APatchRegistersItWithItsVisibleRowsInItsOwnSlot) {
    Q6Patch patch(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(73, patch.getCount(0));
    EXPECT_EQ(129, patch.getCount(1));
    EXPECT_FLOAT_EQ(0.8004f, patch.getParameter(50));
    EXPECT_FLOAT_EQ(0.7072f, patch.getParameter(83));
    Q6PartSlot& own = patch.getOwnSlot();
    EXPECT_EQ(&patch, own.module);
    ASSERT_EQ(73, own.count);
    EXPECT_FLOAT_EQ(0.7072f, own.rows[3].value);
    // Own parameters fill rows 0 to 72, so the row at index count is already the Mute row; the row
    // array must reach beyond count.
    EXPECT_EQ(0.0f, own.rows[73].value); // Mute row
    int64_t size = 0;
    EXPECT_EQ(&patch, patch.getProperty(static_cast<uint64_t>(fourCharCode("Q6pp")), size));
    EXPECT_EQ(8, size);
}

} // namespace ZORV_TEST_FILE
