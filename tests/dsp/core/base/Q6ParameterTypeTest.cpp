/*
 * Holds the parameter types to fixed texts, parsed values, steps and ranges. The types are shared
 * constants that two tables point at: one goes from a normalised x to the shown text, the other
 * from typed text back to x. Both tables run twice through one helper, in the locale as it stands
 * and under a comma-decimal one. The remaining tests call the types directly for nudges, option
 * lists, short buffers, copied texts and the interpolated low cut.
 */
#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6ParameterTypeNamed.h"
#include "dsp/core/base/Q6TypeText.h"
#include "tests/support/CommaLocale.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

const xrParameterTypeFloat kLevel("%.1f", "dB", 0, 0, true, -40.0f, 0.0f);
const xrParameterTypeCutBoost kGain("%+.1f", "dB", 0, 0, false, -12.0f, 12.0f);
// The bottom of the range shows the given "-Inf" instead of a number. Typed values beyond the
// range are clamped: -150 gives x = 0 and +20 gives x = 1.
const xrParameterTypedB kDecibels("%+.1f", "dB", 0, 0, false, -100.0f, 6.0f, "-Inf");
const xrParameterTypeExp kFrequency("Hz", nullptr, 20.0f, 20000.0f);
const xrParameterTypeExp kShortening("", "%.0f ms", 50000.0f, 10.0f); // runs downward
const xrParameterTypeSec kTime(0.0f, 1000.0f);
// The 48 is the number of steps above -24, not the upper bound, so the range is -24..24: +12 lies
// at (12 + 24) / 48 = 0.75. The last number is the coarse step that a nudge in mode 2 uses.
const xrParameterTypeInt kTranspose("%+d", nullptr, -24, 48, true, 12);
const xrParameterTypeOnOff kSwitch("%d", nullptr, 0, 1, true, 1);
// Note 60 is named C3, so a#3 is note 70 and x = 70/127.
const xrParameterTypeNote kNote("%s%d", nullptr, 0, 127, true, 12);
const xrParameterTypeString kMode("Peak|RMS|Opto", -1);
// The 0..200 range is shown as a distance from the centre at 100: x = 0.25 is 50, which reads L
// 50, and a typed R 20 is 120 / 200 = 0.6.
const xrParameterTypePan kPan("LCR", nullptr, 0, 0, true, 0.0f, 200.0f);
// The first number rises from 50 to 100 over the lower half of x, then the second falls from 100
// to 50. A typed 75 alone is therefore (75 - 50) / 100 = 0.25.
const xrParameterTypeDelayRatio kRatio;
const xrParameterTypeLfoRate kRate("Hz", 0.01f, 10.0f);
const xrParameterTypeFloat kUnitless("%.2f", nullptr, 0, 0, true, 0.0f, 1.0f);
const xrParameterTypeVariableExp kCurve("s", "%.2f", 0.002f, 20.0f, 4.3f);

struct TextCase {
    const xrParameterType* type;
    float x;
    const char* expected;
};

// valueWithUnit: a type without a unit ends its text with one blank.
const TextCase kTexts[] = {
    {&kLevel, 0.999f, "0.0 dB"}, // plain −0.04 reads 0.0, not −0.0
    {&kGain, 0.5f, "0.0 dB"},
    {&kDecibels, 0.0f, "-Inf dB"},
    {&kDecibels, 1.0f, "+6.0 dB"},
    {&kFrequency, 0.0f, "20.0 Hz"},
    {&kFrequency, 1.0f, "20.0 kHz"},
    {&kFrequency, 0.625017f, "1.50 kHz"}, // ln(75)/ln(1000)
    {&kTime, 0.01f, "500 ms"},
    {&kTranspose, 0.5f, "0 "},
    {&kSwitch, 1.0f, "On "},
    {&kSwitch, 0.0f, "Off "},
    {&kNote, 60.0f / 127.0f, "C3 "},
    {&kNote, 69.0f / 127.0f, "A3 "},
    {&kMode, 0.5f, "RMS "},
    {&kPan, 0.25f, "L 50 "},
    {&kPan, 0.5f, "<C> "},
    {&kPan, 1.0f, "R 100 "},
    {&kRatio, 0.0f, "50:100 "},
    {&kRatio, 0.5f, "100:100 "},
    {&kRatio, 1.0f, "100:50 "},
    {&kRate, 0.5f, "1.00 Hz"},
    {&kShortening, 0.0f, "50000 ms "},
    {&kUnitless, 0.25f, "0.25 "}, // no unit: the value text and one blank
};

// `current` is the value most types return when the text gives them nothing to read, as with "abc"
// at 0.3. The switch differs: "yes" turns it off even when `current` is 1.
struct ParseCase {
    const xrParameterType* type;
    const char* text;
    float current;
    float expected;
};

// 2000 Hz is 100 times the lowest frequency and the whole range spans a factor of 1000, so x =
// ln(100) / ln(1000) = 2/3. It must be defined before kParses, whose rows copy its value during
// start-up.
const float kTwoK = static_cast<float>(std::log(100.0) / std::log(1000.0));

// In "4k7" the k also marks the decimal point: 4700 Hz is 235 times 20 Hz. Option names match by
// their beginning in either case, so "rm" finds RMS, the middle of three, at 0.5.
const ParseCase kParses[] = {
    {&kDecibels, "-150", 0.5f, 0.0f},
    {&kDecibels, "+20", 0.5f, 1.0f},
    {&kFrequency, "2k", 0.5f, kTwoK},
    {&kFrequency, "2,0k", 0.5f, kTwoK},                                               // a comma starts the fraction too
    {&kFrequency, "5", 0.5f, static_cast<float>(std::log(250.0) / std::log(1000.0))}, // taken as 5000
    {&kFrequency, "4k7", 0.5f, static_cast<float>(std::log(235.0) / std::log(1000.0))},
    {&kFrequency, "1.50 kHz", 0.5f, static_cast<float>(std::log(75.0) / std::log(1000.0))},
    {&kFrequency, "abc", 0.3f, 0.3f},
    {&kTime, "250ms", 0.5f, 0.005f},
    {&kLevel, "-20.5", 0.0f, 19.5f / 40.0f},
    {&kLevel, "nothing", 0.25f, 0.25f},
    {&kTranspose, "+12", 0.0f, 36.0f / 48.0f},
    {&kTranspose, "99", 0.0f, 1.0f},
    {&kSwitch, "on", 0.0f, 1.0f},
    {&kSwitch, "OFF", 1.0f, 0.0f},
    {&kSwitch, "1", 0.0f, 1.0f},
    {&kSwitch, "yes", 1.0f, 0.0f},
    {&kNote, "a#3", 0.0f, 70.0f / 127.0f},
    {&kNote, "-", 0.0f, 1.0f},
    {&kNote, "x", 0.4f, 0.4f},
    {&kMode, "rm", 0.0f, 0.5f},
    {&kMode, "p", 1.0f, 0.0f},
    {&kMode, "zzz", 0.5f, 0.5f},
    {&kPan, "R 20", 0.5f, 0.6f},
    {&kPan, "-20", 0.5f, 0.4f},
    {&kRatio, "100:50", 0.5f, 1.0f},
    {&kRatio, "50:100", 0.5f, 0.0f},
    {&kRatio, "75", 0.5f, 0.25f},
    {&kRate, "0.01", 0.5f, 0.0f},
    {&kShortening, "1000", 0.5f, static_cast<float>(std::log(50.0) / std::log(5000.0))},
    {&kShortening, "10 ms", 0.5f, 1.0f},
    {&kShortening, "50000", 0.0f, 0.0f},
    {&kShortening, "5", 0.5f, static_cast<float>(std::log(0.1) / std::log(0.0002))}, // taken as 5000 ms
    {&kLevel, "+-5", 0.25f, 0.25f},  // one sign only: no number
    {&kRatio, "75 :50", 0.5f, 0.25f}, // the colon must follow the first number: 75 read alone
    {&kCurve, "20", 0.3f, 1.0f},
    {&kCurve, "slow", 0.7f, 0.0f}, // a variable curve reads no number as 0
};

// Uses EXPECT throughout, so one wrong row does not hide the rows after it.
void expectTypeTable() {
    for (const TextCase& c : kTexts) {
        char buffer[72];
        c.type->valueWithUnit(buffer, sizeof buffer, c.x);
        EXPECT_STREQ(c.expected, buffer) << "x = " << c.x;
    }
    for (const ParseCase& c : kParses)
        EXPECT_NEAR(c.expected, c.type->textToNormalised(c.text, c.current), 1e-4f) << '"' << c.text << '"';
}

} // namespace

TEST(Q6ParameterTypeTest, TextsAndParsingFollowEachKind) { expectTypeTable(); }

TEST(Q6ParameterTypeTest, TextsAndParsingIgnoreACommaDecimalLocale) {
    // Formatting that followed this locale would write "20,0 kHz", so the unchanged tables show
    // that texts keep the point. GTEST_SKIP leaves the test before the tables run.
    zorv::test::ScopedCommaLocale locale;
    if (!locale.active())
        GTEST_SKIP() << "no comma-decimal locale available";
    expectTypeTable();
}

TEST(Q6ParameterTypeTest, StepsRangesAndNudges) {
    // LFO rate: ten parses slightly above 1 (four Newton steps, unclamped).
    const float ten = kRate.textToNormalised("10", 0.5f);
    EXPECT_GT(ten, 1.0f);
    EXPECT_LT(ten, 1.01f);
    // The slope is 50, so near the bottom x = 0.01 gives 0.5 s; a straight line over 0..1000 would
    // give 10.
    EXPECT_FLOAT_EQ(0.5f, kTime.getSlope() / 100.0f);
    EXPECT_NEAR(0.5f, kTime.normalisedToPlain(0.01f), 1e-6f);
    // Integer nudge in mode 2 moves by the coarse step.
    EXPECT_EQ(12, kTranspose.normalisedToIndex(kTranspose.nudge(1, 2, 0.5f)));
    // Mode 0 moves by a single step, from 0 at x = 0.5 to 1.
    EXPECT_EQ(1, kTranspose.normalisedToIndex(kTranspose.nudge(1, 0, 0.5f)));
    EXPECT_FLOAT_EQ(0.55f, kLevel.nudge(1, 2, 0.5f));
    // A coarse step here is 0.05, so a hundred of them would reach 5.5; the result is held at 1.
    EXPECT_FLOAT_EQ(1.0f, kLevel.nudge(100, 2, 0.5f));
    // Option lists: count −1 takes pieces − 1; an empty text has no options.
    int options = 0;
    ASSERT_NE(nullptr, kMode.getOptions(options));
    EXPECT_EQ(3, options);
    // The count is the highest index, one less than the number of options.
    EXPECT_EQ(2, kMode.getCount());
    const xrParameterTypeString empty("", -1);
    EXPECT_EQ(-1, empty.getCount());
    EXPECT_EQ(nullptr, empty.getOptions(options));
    char buffer[72];
    empty.valueText(buffer, sizeof buffer, 0.5f);
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(14, kSwitch.getKind());
    EXPECT_EQ(8, kFrequency.getKind());
    // Decibels: x = 0.5 is 12.04 dB below the top.
    EXPECT_NEAR(6.0f - 12.0412f, kDecibels.normalisedToPlain(0.5f), 1e-3f);
}

TEST(Q6ParameterTypeTest, TextsStayWithinTheCallersBuffer) {
    char buffer[8];
    // The filler makes a write past the given size visible: size 6 leaves five characters and the
    // terminator, and buffer[6] must still be 'x'.
    std::memset(buffer, 'x', sizeof buffer);
    const xrParameterTypeString longOption("A very long option name|B", -1);
    longOption.valueWithUnit(buffer, 6, 0.0f);
    EXPECT_STREQ("A ver", buffer);
    EXPECT_EQ('x', buffer[6]);
    kFrequency.valueWithUnit(buffer, 4, 1.0f);
    EXPECT_STREQ("20.", buffer);
    kFrequency.valueWithUnit(buffer, 0, 1.0f); // writes nothing
    EXPECT_STREQ("20.", buffer);
}

TEST(Q6ParameterTypeTest, DuplicatedTextsAreOwnedCopies) {
    EXPECT_EQ(nullptr, TypeText::duplicateText(nullptr));
    EXPECT_EQ(nullptr, TypeText::duplicateText(""));
    const char source[] = "Peak|RMS";
    char* copy = TypeText::duplicateText(source);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(source, copy);
    EXPECT_STREQ(source, copy);
    // The copy comes from new[] and belongs to the caller, who must free it with delete[].
    delete[] copy;
}

TEST(Q6ParameterTypeTest, InterpolatedTypeFollowsItsCurveAndParsesExactly) {
    const auto& lowCut = sharedInterpolatedLowCutType();
    const auto& exact = sharedLowCutType();
    EXPECT_FLOAT_EQ(20.0f, lowCut.normalisedToPlain(0.0f));
    EXPECT_NEAR(1000.0f, lowCut.normalisedToPlain(1.0f), 0.01f);
    // The interpolated curve may differ from the exact one by up to 0.05 Hz, but typed text must
    // give the same x from both types.
    EXPECT_NEAR(exact.normalisedToPlain(0.505f), lowCut.normalisedToPlain(0.505f), 0.05f);
    EXPECT_FLOAT_EQ(exact.textToNormalised("100", 0.0f), lowCut.textToNormalised("100", 0.0f));
    EXPECT_EQ(8, lowCut.getKind());
}

} // namespace ZORV_TEST_FILE
