// A parameter type that shows a word at its special value and otherwise behaves as its base.
#include <gtest/gtest.h>

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/parts/common/ParameterValueDisplay.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::SpecialParameterDisplay;
using Vantor::Q6Z::xrParameterTypeSquared;

TEST(SpecialParameterDisplay, ShowsAndReadsTheWordOnlyAtTheSpecialValue) {
    const SpecialParameterDisplay<xrParameterTypeSquared> type({1.0f}, {"OFF"}, "%.2f", "ms", 0, 0, false, 10.0f,
                                                               5000.0f);
    const xrParameterTypeSquared plain("%.2f", "ms", 0, 0, false, 10.0f, 5000.0f);
    char text[72];
    char expected[72];
    type.valueText(text, sizeof text, 1.0f);
    EXPECT_STREQ(text, "OFF");
    type.valueWithUnit(text, sizeof text, 1.0f);
    EXPECT_STREQ(text, "OFF");
    for (float x : {0.0f, 0.5f, 0.99f}) {
        type.valueWithUnit(text, sizeof text, x);
        plain.valueWithUnit(expected, sizeof expected, x);
        EXPECT_STREQ(text, expected) << x;
    }
    EXPECT_EQ(type.textToNormalised("OFF", 0.2f), 1.0f);
    // Only the exact word is the special value; other texts are the base type's to read.
    for (const char* other : {" OFF", "off", "OFF "})
        EXPECT_FLOAT_EQ(type.textToNormalised(other, 0.2f), plain.textToNormalised(other, 0.2f)) << other;
    EXPECT_FLOAT_EQ(type.textToNormalised("10", 0.2f), 0.0f);
    EXPECT_FLOAT_EQ(type.textToNormalised("1257.5", 0.2f), plain.textToNormalised("1257.5", 0.2f));
    EXPECT_FLOAT_EQ(type.normalisedToPlain(0.5f), 10.0f + 4990.0f * 0.25f);
}

} // namespace ZORV_TEST_FILE
