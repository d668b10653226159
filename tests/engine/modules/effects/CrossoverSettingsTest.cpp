// The crossover settings and texts: frequency texts over the settings' ranges, defaults for a
// settings object without keys, the keys written and read back, and damaged values (non-finite
// frequencies keep their defaults, a real "precision" is truncated, a non-boolean
// "approximateCutoff" is ignored), and a reversed range.

#include <gtest/gtest.h>

#include <picojson.h>

#include <string>

#include "engine/modules/effects/Crossover2BandsEffect.h"
#include "engine/modules/effects/Crossover3BandsEffect.h"
#include "engine/modules/effects/Crossover4BandsEffect.h"
#include "framework/core/JsonHelpers.h"
#include "tests/support/JsonText.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Crossover2BandsEffect;
using Dvk::Crossover3BandsEffect;
using Dvk::Crossover4BandsEffect;

using zorv::test::json::parse;

// Each frequency is min + value * (max - min) over its range, so 0.5 on the 4-band low crossover
// gives 20 + 0.5 * 480 = 260 Hz.
TEST(CrossoverTexts, FrequenciesOverTheSettingsRanges) {
    // Built without an instrument and never started; the texts need only the parameters' settings.
    Crossover2BandsEffect two(nullptr, "two");
    Crossover3BandsEffect three(nullptr, "three");
    Crossover4BandsEffect four(nullptr, "four");
    struct Case {
        Dvk::DvkPlugin& module;
        int32_t index;
        float value;
        const char* text;
    };
    for (const Case& c : {Case{two, 5, 0.5f, "3.55 kHz"}, Case{two, 5, 0.0f, "100 Hz"}, Case{three, 5, 0.0f, "100 Hz"},
                          Case{three, 6, 0.0f, "2.50 kHz"}, Case{three, 5, 1.0f, "2.00 kHz"},
                          Case{four, 5, 0.5f, "260 Hz"}, Case{four, 6, 0.5f, "2.10 kHz"}, Case{four, 7, 0.5f, "6.00 kHz"}})
        EXPECT_EQ(c.module.getParameterDisplay(c.index, c.value), c.text) << c.index << " " << c.value;
    EXPECT_EQ(Dvk::CrossoverEffect::frequencyText(999.4f), "999 Hz");
    // The unit is chosen before rounding: 999.6 is below 1000, so it stays in Hz and rounds up to
    // "1000 Hz", while 1000.0 itself is shown in kHz.
    EXPECT_EQ(Dvk::CrossoverEffect::frequencyText(999.6f), "1000 Hz");
    EXPECT_EQ(Dvk::CrossoverEffect::frequencyText(1000.0f), "1.00 kHz");

    // The texts follow the settings; a minimum above the maximum reverses the parameter.
    ASSERT_TRUE(two.getCrossoverSettings().setState(parse(R"({"minFreq": 1000, "maxFreq": 0})")));
    // The reversed range runs downward: 1000 + 0.0006 * (0 - 1000) = 999.4, shown as "999 Hz".
    EXPECT_EQ(two.getParameterDisplay(5, 0.0006f), "999 Hz");
    EXPECT_EQ(two.getParameterDisplay(5, 0.0f), "1.00 kHz");
    EXPECT_FLOAT_EQ(two.frequencyForValue(1.0f), 0.0f);
}

TEST(CrossoverSettings, DefaultsWithoutKeysAndRoundTrip) {
    Crossover2BandsEffect::CrossoverSettings two;
    Crossover3BandsEffect::CrossoverSettings three;
    Crossover4BandsEffect::CrossoverSettings four;
    // One changed field per object, so the empty state below must visibly put the default back
    // instead of leaving the old value.
    two.minFreq = 5.0f;
    three.approximateCutoff = true;
    four.precision = 2;
    // The casts give the three unrelated settings types one element type for the list.
    for (Dvk::DvkPlugin::Settings* settings : {static_cast<Dvk::DvkPlugin::Settings*>(&two),
                                                static_cast<Dvk::DvkPlugin::Settings*>(&three),
                                                static_cast<Dvk::DvkPlugin::Settings*>(&four)})
        EXPECT_TRUE(settings->setState(parse("{}")));
    EXPECT_EQ(two.minFreq.load(), 100.0f);
    EXPECT_EQ(two.maxFreq.load(), 7000.0f);
    EXPECT_EQ(two.precision.load(), 0);
    EXPECT_EQ(three.minLow.load(), 100.0f);
    EXPECT_EQ(three.maxLow.load(), 2000.0f);
    EXPECT_EQ(three.minHigh.load(), 2500.0f);
    EXPECT_EQ(three.maxHigh.load(), 5000.0f);
    EXPECT_FALSE(three.approximateCutoff.load());
    EXPECT_EQ(four.minLowFreq.load(), 20.0f);
    EXPECT_EQ(four.maxLowFreq.load(), 500.0f);
    EXPECT_EQ(four.minMidFreq.load(), 700.0f);
    EXPECT_EQ(four.maxMidFreq.load(), 3500.0f);
    EXPECT_EQ(four.minHiFreq.load(), 4000.0f);
    EXPECT_EQ(four.maxHiFreq.load(), 8000.0f);
    EXPECT_EQ(four.precision.load(), 0);

    // The fractions 50.25 and 6000.5 are exact in a float, so the trip through the float fields
    // does not alter the text.
    const std::string text =
        R"({"approximateCutoff":true,"maxHigh":6000.5,"maxLow":1500,"minHigh":2000,"minLow":50.25})";
    ASSERT_TRUE(three.setState(parse(text)));
    picojson::value written{picojson::object()};
    three.getState(written);
    // Parsing and serializing the expected text too gives both sides the same key order and number
    // format. The equality also means that no key beyond these five is written.
    EXPECT_EQ(written.serialize(), parse(text).serialize());
    four.precision = 7;
    picojson::value fourState{picojson::object()};
    four.getState(fourState);
    // Written as an integer, not as a double that happens to be whole.
    EXPECT_TRUE(fourState.get("precision").is<int64_t>());
    EXPECT_EQ(fourState.get("precision").get<int64_t>(), 7);
}

TEST(CrossoverSettings, DamagedValuesKeepTheirDefaults) {
    Crossover2BandsEffect::CrossoverSettings two;
    Crossover3BandsEffect::CrossoverSettings three;
    Crossover4BandsEffect::CrossoverSettings four;
    // 1e300 is a valid JSON number but too large for a float, so it counts as non-finite. A number
    // given as a string is not converted, and 1.9 is cut to 1, not rounded to 2.
    EXPECT_TRUE(two.setState(parse(R"({"minFreq": 1e300, "maxFreq": "8000", "precision": 1.9})")));
    EXPECT_EQ(two.minFreq.load(), 100.0f);
    EXPECT_EQ(two.maxFreq.load(), 7000.0f);
    EXPECT_EQ(two.precision.load(), 1);
    // The number 1 is not taken as true; only a JSON boolean sets the flag.
    EXPECT_TRUE(three.setState(parse(R"({"minLow": null, "maxHigh": -1e300, "approximateCutoff": 1})")));
    EXPECT_EQ(three.minLow.load(), 100.0f);
    EXPECT_EQ(three.maxHigh.load(), 5000.0f);
    EXPECT_FALSE(three.approximateCutoff.load());
    // A damaged key does not spoil its neighbours: the valid "maxMidFreq" is taken although
    // "precision" has the wrong type.
    EXPECT_TRUE(four.setState(parse(R"({"maxMidFreq": 3000, "precision": true})")));
    EXPECT_EQ(four.maxMidFreq.load(), 3000.0f);
    EXPECT_EQ(four.precision.load(), 0);
    // A state that is not an object is refused, yet the 3000 loaded just before does not survive
    // it.
    EXPECT_FALSE(four.setState(picojson::value(3.0)));
    EXPECT_EQ(four.maxMidFreq.load(), 3500.0f);  // reset all the same
}

} // namespace
} // namespace zorv::test
