// The gain utility: the three-point law in amplitude and in dB, its text, inversion folded with
// "Dry/Wet", the bipolar -6/+6 dB form and its derived centre, the smoothing of changes, and the
// settings a damaged preset may hold.

#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>

#include "engine/model/Decibels.h"
#include "engine/modules/effects/GainEffect.h"
#include "engine/modules/effects/GainEffectVoice.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::GainEffect;

picojson::value json(const char* text) {
    picojson::value value;
    EXPECT_TRUE(picojson::parse(value, text).empty()) << text;
    return value;
}

TEST(GainEffect, LawsAndTexts) {
    EffectVoiceRig<GainEffect> rig;
    GainEffect& gain = *rig.module;
    EXPECT_EQ(gain.getNumParameters(), 6);
    EXPECT_EQ(gain.getParameterName(5), "Gain");
    EXPECT_EQ(gain.getParameterDefault(5), 0.5f);
    struct Case {
        float value;
        float linearLaw;
        const char* text;
    };
    const Case cases[] = {{0.0f, 0.0f, "-oo"}, {0.25f, 0.5f, "-6.0 dB"}, {0.5f, 1.0f, "0.0 dB"}, {1.0f, 1.9952623f, "6.0 dB"}};
    for (const Case& c : cases) {
        EXPECT_NEAR(gain.computeGain(c.value), c.linearLaw, 1e-6f) << c.value;
        EXPECT_EQ(gain.getParameterDisplay(5, c.value), c.text) << c.value;
    }
    EXPECT_EQ(gain.computeGain(0.5f), 1.0f);  // the centre lands on the lower segment exactly
    // The text is the dB text of the gain, the sign of a level just below 0 dB included.
    EXPECT_EQ(gain.getParameterDisplay(5, 0.49999f), "-0.0 dB");

    // The dB law: -1000 dB at 0 is below -96 dB, exactly 0; "-oo" until -60 dB. Without a
    // stored centre it is the mean in dB, -497 dB.
    ASSERT_TRUE(gain.getSettings().setState(json(R"({"linear":false})")));
    EXPECT_EQ(gain.getSettings().centerGain, -497.0f);
    EXPECT_EQ(gain.computeGain(0.0f), 0.0f);
    EXPECT_EQ(gain.computeGain(0.75f), 0.0f);
    EXPECT_EQ(gain.getParameterDisplay(5, 0.0f), "-oo");
    EXPECT_EQ(gain.getParameterDisplay(5, 0.93f), "-oo");        // -64.4 dB
    EXPECT_EQ(gain.getParameterDisplay(5, 0.94f), "-54.4 dB");
    EXPECT_EQ(gain.getParameterDisplay(5, 1.0f), "6.0 dB");
    ASSERT_TRUE(gain.getSettings().setState(json(R"({"linear":false,"centerGain":0})")));
    EXPECT_NEAR(gain.computeGain(0.75f), Dvk::dbToGain(3.0f), 1e-6f);
    // The linear law without a stored centre: the mean amplitude of 0 and +6 dB, -0.02 dB.
    ASSERT_TRUE(gain.getSettings().setState(json("{}")));
    EXPECT_NEAR(gain.computeGain(0.5f), 0.9976312f, 1e-6f);
}

TEST(GainEffect, DecibelTextOfALinearGain) {
    struct Case {
        float gain;
        const char* text;
    };
    const Case cases[] = {{0.001f, "-60.0 dB"}, {0.000999f, "-oo"}, {-1.0f, "-oo"}, {0.0f, "-oo"},
                          {0.99999f, "-0.0 dB"}, {1.0f, "0.0 dB"}, {1.9952623f, "6.0 dB"}, {NAN, "-oo"}};
    for (const Case& c : cases)
        EXPECT_EQ(Dvk::gainToDbText(c.gain), c.text) << c.gain;
    EXPECT_EQ(Dvk::dbToGain(-97.0f), 0.0f);
    EXPECT_EQ(Dvk::gainToDb(1e-9f), -150.0f);
}

TEST(GainEffect, InvertNegatesTheAudioNotTheTextAndFoldsWithDryWet) {
    EffectVoiceRig<GainEffect> rig;
    GainEffect& gain = *rig.module;
    ASSERT_TRUE(gain.getSettings().setState(json(R"({"invert":true,"centerGain":0,"dryWetDezipperTime":0})")));
    EXPECT_EQ(gain.getParameterDisplay(5, 1.0f), "6.0 dB");
    EXPECT_EQ(gain.computeGain(0.5f), -1.0f);
    gain.setParameter(5, 0.5f);
    gain.setParameter(3, 1.0f);
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    auto [l, r] = rig.render(*voice, {0.5f, -0.25f}, {1.0f, 2.0f});
    EXPECT_EQ(l, (std::vector<float>{-0.5f, 0.25f}));
    EXPECT_EQ(r, (std::vector<float>{-1.0f, -2.0f}));
    // "Dry/Wet" 0.5 with a gain of -1: the dry and the inverted halves cancel.
    voice->setParameterValue(3, 0.5f);
    std::tie(l, r) = rig.render(*voice, {0.5f, -0.25f}, {1.0f, 2.0f});
    EXPECT_EQ(l, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(r, (std::vector<float>{0.0f, 0.0f}));
    // "Dry/Wet" 0 is a multiplier of 1 whatever the gain.
    voice->setParameterValue(3, 0.0f);
    voice->setParameterValue(5, 1.0f);
    std::tie(l, r) = rig.render(*voice, {0.5f}, {1.0f});
    EXPECT_EQ(l[0], 0.5f);
}

TEST(GainEffect, SymmetricRangeIsBipolarAndItsMissingCentreIsDerived) {
    EffectVoiceRig<GainEffect> rig;
    GainEffect& gain = *rig.module;
    EXPECT_FALSE(gain.isParameterBipolar(5));
    ASSERT_TRUE(gain.getSettings().setState(json(R"({"minGain":-6,"maxGain":6})")));
    EXPECT_TRUE(gain.isParameterBipolar(5));
    EXPECT_FALSE(gain.isParameterBipolar(3));
    // Linear law: the mean of the two amplitudes, about 1.9 dB.
    const float centre = gain.getSettings().centerGain;
    EXPECT_NEAR(centre, Dvk::gainToDb((0.5011872f + 1.9952623f) * 0.5f), 1e-5f);
    EXPECT_NEAR(centre, 1.93f, 0.01f);
    ASSERT_TRUE(gain.getSettings().setState(json(R"({"minGain":-6,"maxGain":6,"linear":false})")));
    EXPECT_EQ(gain.getSettings().centerGain, 0.0f);
    EXPECT_EQ(gain.computeGain(0.5f), 1.0f);
}

TEST(GainEffect, AChangeGlidesAndSnapsExactlyAtTheEndOfTheFirstBlockWithinItsThreshold) {
    EffectVoiceRig<GainEffect> rig;
    GainEffect& gain = *rig.module;
    gain.setParameter(3, 1.0f);
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    const float fs = gain.getSampleRate();
    EXPECT_FLOAT_EQ(voice->multiplier.coefficient, std::exp(-6.2831855f / (50.0f * 0.001f * fs)));
    EXPECT_TRUE(voice->multiplier.settled);
    EXPECT_EQ(voice->multiplier.current, 1.0f);

    voice->setParameterValue(5, 1.0f);  // 1 -> 1.9952623
    const float target = gain.computeGain(1.0f);
    const float threshold = (target - 1.0f) * 0.002f;
    std::vector<float> ones(64, 1.0f);
    int blocks = 0;
    float before = voice->multiplier.current;
    while (!voice->multiplier.settled && blocks < 1000) {
        before = voice->multiplier.current;
        auto [l, r] = rig.render(*voice, ones, ones);
        ++blocks;
        EXPECT_GT(l.back(), before);
        if (voice->multiplier.settled) {
            // The last sample glided; the value snapped only now, to the target exactly.
            EXPECT_LT(std::fabs(target - l.back()), threshold);
            EXPECT_EQ(voice->multiplier.current, target);
        } else {
            EXPECT_GE(std::fabs(target - voice->multiplier.current), threshold);
        }
    }
    EXPECT_GT(blocks, 10);
    auto [l, r] = rig.render(*voice, ones, ones);
    EXPECT_EQ(l.front(), target);
}

// New settings change the smoothing time of a glide under way, not its course: it goes on from
// where it was at the new rate. A new processing rate recomputes the time and lands on the target.
TEST(GainEffect, NewSettingsRetimeAGlideAndANewRateSettlesIt) {
    EffectVoiceRig<GainEffect> rig;
    GainEffect& gain = *rig.module;
    gain.setParameter(3, 1.0f);
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    voice->setParameterValue(5, 1.0f);
    rig.render(*voice, std::vector<float>(64, 1.0f), std::vector<float>(64, 1.0f));
    ASSERT_FALSE(voice->multiplier.settled);
    const float during = voice->multiplier.current;

    ASSERT_TRUE(gain.getSettings().setState(json(R"({"dryWetDezipperTime":10})")));
    voice->onSettingsChanged();
    const float fs = gain.getSampleRate();
    EXPECT_FLOAT_EQ(voice->multiplier.coefficient, std::exp(-6.2831855f / (10.0f * 0.001f * fs)));
    EXPECT_FALSE(voice->multiplier.settled);
    EXPECT_EQ(voice->multiplier.current, during);
    auto [l, r] = rig.render(*voice, std::vector<float>(1, 1.0f), std::vector<float>(1, 1.0f));
    EXPECT_FLOAT_EQ(l[0], (during - gain.computeGain(1.0f)) * voice->multiplier.coefficient + gain.computeGain(1.0f));

    rig.instrument.instance->sampleRate = 96000.0f;
    gain.setSampleRate(96000.0f);
    EXPECT_FLOAT_EQ(voice->multiplier.coefficient, std::exp(-6.2831855f / (10.0f * 0.001f * 96000.0f)));
    EXPECT_TRUE(voice->multiplier.settled);
    EXPECT_EQ(voice->multiplier.current, gain.computeGain(1.0f));
}

TEST(GainEffect, DamagedSettingsKeepDefaultsAndANegativeTimeIsImmediate) {
    EffectVoiceRig<GainEffect> rig;
    GainEffect& gain = *rig.module;
    ASSERT_TRUE(gain.getSettings().setState(
        json(R"({"minGain":"loud","maxGain":null,"centerGain":1e300,"linear":3,"dryWetDezipperTime":-20})")));
    EXPECT_EQ(gain.getSettings().minGain, -1000.0f);
    EXPECT_EQ(gain.getSettings().maxGain, 6.0f);
    EXPECT_LT(gain.getSettings().centerGain, 0.0f);  // beyond the float range: derived as if absent
    EXPECT_TRUE(gain.getSettings().linear);
    EXPECT_EQ(gain.getDezipperTime(), 0.0f);
    gain.setParameter(3, 1.0f);
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    voice->setParameterValue(5, 0.25f);
    auto [l, r] = rig.render(*voice, {1.0f, 1.0f}, {1.0f, 1.0f});
    // No smoothing: the first sample has the new multiplier.
    EXPECT_FLOAT_EQ(l[0], gain.computeGain(0.25f));
    EXPECT_FLOAT_EQ(l[1], gain.computeGain(0.25f));

    // The settings round trip.
    picojson::value saved;
    gain.getSettings().getState(saved);
    GainEffect::GainEffectSettings copy;
    ASSERT_TRUE(copy.setState(saved));
    EXPECT_EQ(copy.centerGain, gain.getSettings().centerGain);
    EXPECT_EQ(copy.dryWetDezipperTime, 0.0f);
    EXPECT_FALSE(copy.setState(json("[]")));  // not an object: the defaults
    EXPECT_EQ(copy.dryWetDezipperTime, 50.0f);
}

} // namespace
} // namespace zorv::test
