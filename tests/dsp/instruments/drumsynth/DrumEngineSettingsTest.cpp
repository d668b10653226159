/*
 * Checks how normalised row values become the numbers the drum engines run on. Each test starts
 * from a bench holding the table defaults, changes a few rows through set() and reads the
 * converted fields back. set() stores the value before applying it, because apply() is handed the
 * whole array and some fields depend on more than one row.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/instruments/drumsynth/DrumEngineSettings.h"
#include "dsp/instruments/drumsynth/DrumSynthRows.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::DrumSynth::DrumEngineSettings;

// Settings over the table's defaults at 44.1 kHz, with one row changed at a time.
struct DrumSettingsBench {
    DrumEngineSettings settings;
    float values[282];
    DrumSettingsBench() {
        for (int i = 0; i < 282; ++i)
            values[i] = Vantor::Q6Z::DrumSynth::DrumSynthTable::rows()[i].defaultValue;
        // A second loop, so that the first apply() already finds a default in each row it may
        // read.
        for (int i = 0; i < 282; ++i)
            settings.apply(i, values[i], values, 44100.0f);
    }
    void set(int index, float x) {
        values[index] = x;
        settings.apply(index, x, values, 44100.0f);
    }
};

TEST(DrumEngineSettingsConversions, DecaysAndFrequencies) {
    DrumSettingsBench b;
    b.set(20, 0.5f);
    // A per-sample factor: exp(2.75) * 0.3 is about 4.69 per second, which at 44.1 kHz gives about
    // 0.999894.
    EXPECT_NEAR(b.settings.kickDecay, std::exp(-std::exp(5.5 - 0.5 * 5.5) * 0.3 / 44100.0), 1e-7);
    EXPECT_NEAR(b.settings.ring.frequency1, 219.0f, 0.5f);
    EXPECT_NEAR(b.settings.ring.frequency2 / b.settings.ring.frequency1, 2.273f, 0.002f);
    // A new base frequency carries the ratios along.
    b.set(233, 1.0f);
    EXPECT_NEAR(b.settings.ring.frequency2, 4000.0f * 2.273f, 5.0f);
    b.set(48, 1.0f);
    EXPECT_FLOAT_EQ(b.settings.tone[0].frequency, 300.0f + 9700.0f * 0.1f);
}

TEST(DrumEngineSettingsConversions, SampleModesAndRecordings) {
    DrumSettingsBench b;
    b.set(190, 0.5f);
    EXPECT_EQ(b.settings.sample[0].clipMode, 1);
    b.set(190, 1.0f);
    EXPECT_EQ(b.settings.sample[0].clipMode, 2);
    // One row decides two fields, the lowpass mode and whether the decay is linear.
    b.set(192, 1.0f); // "24db LIN-DEC"
    EXPECT_EQ(b.settings.sample[0].clipLowpassMode, 0);
    EXPECT_TRUE(b.settings.sampleLinearDecay[0]);
    b.set(183, 0.5f);
    // The step takes a full-scale ramp to zero in 0.51 s, which is 22491 samples.
    EXPECT_NEAR(b.settings.sampleLinearStep[0], 1.0f / 0.51f / 44100.0f, 1e-9f);
    b.set(192, 2.0f / 3.0f);
    EXPECT_FALSE(b.settings.sampleLinearDecay[0]);
    // Options "8" and later play "909-CR" (recording 6).
    const Vantor::Q6Z::xrParameterType* list = Vantor::Q6Z::DrumSynth::DrumSynthTable::rows()[176].type;
    int count = 0;
    list->getOptions(count);
    ASSERT_GE(count, 15);
    for (int option = 7; option < count; ++option) {
        b.set(176, list->indexToNormalised(option));
        EXPECT_EQ(b.settings.sampleRecording[0], 6) << option;
    }
    // Below option 7 the recording number equals the option index.
    b.set(176, list->indexToNormalised(5));
    EXPECT_EQ(b.settings.sampleRecording[0], 5);
}

TEST(DrumEngineSettingsConversions, NineModeFlags) {
    struct Case {
        int option;
        bool nine, new808, new909;
    };
    DrumSettingsBench b;
    for (const Case& c : {Case{0, false, false, false}, Case{1, false, true, false}, Case{2, true, false, true},
                          Case{3, true, false, false}}) {
        // Four options spread over 0..1, so option 2 arrives as 2/3.
        b.set(280, static_cast<float>(c.option) / 3.0f);
        EXPECT_EQ(b.settings.nine.nineMode, c.nine) << c.option;
        EXPECT_EQ(b.settings.nine.attackCurveA, c.new808) << c.option;
        EXPECT_EQ(b.settings.nine.attackCurveB, c.new909) << c.option;
    }
}

TEST(DrumEngineSettingsConversions, DependentRowsFollowTheirSources) {
    DrumSettingsBench b;
    const float before = b.settings.kick.pitchSpeed;
    b.set(25, 0.0f);
    EXPECT_NE(b.settings.kick.pitchSpeed, before);
    // Row 25 feeds both the speed and the exponent; at 0 the exponent is exactly 1.
    EXPECT_FLOAT_EQ(b.settings.kick.pitchExponent, 1.0f);
    b.set(103, 0.0f); // spike below 0.5: the spike length becomes a coefficient
    EXPECT_LT(b.settings.noise[0].spikeGlide, 1.0f);
    b.set(103, 0.9f);
    EXPECT_FLOAT_EQ(b.settings.noise[0].spikeGlide, 1.0f);
    // Options "4".."6" name no recording set.
    b.set(105, 1.0f);
    // The index stays out of range instead of being clamped to a real set, so it can't select a
    // set unchecked.
    EXPECT_GE(b.settings.noiseSet[0], DrumEngineSettings::kNoiseSets);
}

} // namespace ZORV_TEST_FILE
