// The shared "Sample" option list: empty until filled, then it answers every query as the option
// list it was filled with; only the first list is ever published, so what a reader took from it
// (the option array, an option text) stays valid after any later fill. Readers on other threads
// are covered by the instruments' concurrency tests.
#include <gtest/gtest.h>

#include "dsp/parts/common/SharedOptionList.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::SharedOptionList;

TEST(SharedOptionList, EmptyUntilFilledThenAnOptionList) {
    SharedOptionList list;
    int count = -1;
    EXPECT_FALSE(list.isFilled());
    EXPECT_EQ(list.getOptions(count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list.normalisedToIndex(1.0f), 0);
    EXPECT_EQ(list.getKind(), 17);
    EXPECT_FALSE(list.fill(nullptr));
    EXPECT_FALSE(list.fill(""));
    EXPECT_FALSE(list.isFilled());

    ASSERT_TRUE(list.fill("Loop|Click|Pitched"));
    EXPECT_TRUE(list.isFilled());
    const char* const* options = list.getOptions(count);
    ASSERT_NE(options, nullptr);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(options[2], "Pitched");
    EXPECT_EQ(list.getCount(), 2);
    EXPECT_EQ(list.normalisedToIndex(0.5f), 1);
    EXPECT_FLOAT_EQ(list.indexToNormalised(2), 1.0f);
    EXPECT_FLOAT_EQ(list.textToNormalised("click", 0.0f), 0.5f);
    char text[72];
    list.valueText(text, sizeof text, 1.0f);
    EXPECT_STREQ(text, "Pitched");
    EXPECT_FLOAT_EQ(list.nudge(1, 1, 0.0f), 0.5f);
}

TEST(SharedOptionList, TheFirstListStaysAndWhatReadersHoldStaysValid) {
    SharedOptionList list;
    ASSERT_TRUE(list.fill("None|Loop"));
    int count = 0;
    const char* const* held = list.getOptions(count);
    const char* heldText = held[1];
    EXPECT_FALSE(list.fill("Other|Names|Here"));
    const char* const* now = list.getOptions(count);
    EXPECT_EQ(now, held);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(heldText, "Loop");
}

} // namespace ZORV_TEST_FILE
