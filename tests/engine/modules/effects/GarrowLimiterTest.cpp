// The Garrow limiter: its texts and coefficients, the detector on the mid signal (silence,
// a steady level against two thresholds, cancelling channels), and the dry/wet mix.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/modules/effects/GarrowLimiterEffect.h"
#include "engine/modules/effects/GarrowLimiterVoice.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::GarrowLimiterEffect;

// Pins the parameter texts first, then the step sizes that the attack and release times turn into
// on a bare detector without a voice.
TEST(GarrowLimiter, TextsAndCoefficients) {
    EffectVoiceRig<GarrowLimiterEffect> rig;
    GarrowLimiterEffect& limiter = *rig.module;
    EXPECT_EQ(limiter.getNumParameters(), 8);
    struct Case {
        int32_t index;
        float value;
        const char* text;
    };
    // The expected texts fit linear ranges: attack 1 to 10 ms (0.5 gives 1 + 4.5), release 5 to
    // 100 ms (0.1 gives 5 + 9.5), threshold -24 to 0 dB (0.9375 gives -24 + 22.5). At 0.999 the
    // level is -0.024 dB, which rounds to zero but keeps its sign.
    for (const Case& c : {Case{5, 0.5f, "5.5 ms"}, Case{6, 0.1f, "14.5 ms"}, Case{6, 0.6f, "62 ms"},
                          Case{7, 0.5f, "-12.0 dB"}, Case{7, 0.9375f, "-1.5 dB"}, Case{5, 1.0f, "10.0 ms"},
                          Case{7, 0.999f, "-0.0 dB"}, Case{7, 1.0f, "0.0 dB"}})
        EXPECT_EQ(limiter.getParameterDisplay(c.index, c.value), c.text) << c.index << " " << c.value;

    Garrow::LinPeakDetector<float> detector;  // 44.1 kHz until told otherwise
    detector.setAttackTime(GarrowLimiterEffect::attackSeconds(0.0f));
    detector.setReleaseTime(GarrowLimiterEffect::releaseSeconds(1.0f));
    // Attack 0 is 1 ms, 44.1 samples at this rate; release 1 is 100 ms, 4410 samples, so its step
    // is 1 - exp(-2.2 / 4410).
    EXPECT_NEAR(detector.attackStep, 1.0f - std::exp(-2.2f / 44.1f), 1e-6f);
    EXPECT_NEAR(detector.attackStep, 0.0487f, 1e-4f);
    EXPECT_NEAR(detector.releaseCoefficient, 0.000499f, 1e-6f);
    Garrow::LogPeakDetector<float> log;
    EXPECT_EQ(log.process(0.0f), -96.0f);
}

TEST(GarrowLimiter, TimesHoldAtTheProcessingRate) {
    // The detector's steps come from the module's processing rate: the same times at 96 kHz.
    EffectVoiceRig<GarrowLimiterEffect> rig;
    // Set before the voice starts, so its detector has to take its first steps from 96 kHz.
    rig.instrument.instance->sampleRate = 96000.0f;
    rig.module->setParameter(GarrowLimiterEffect::kAttack, 0.0f);
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    EXPECT_NEAR(voice->detector.attackStep, 1.0f - std::exp(-2.2f / 96.0f), 1e-6f);
    // 9600 samples are 100 ms at 96 kHz; the test sets no release, so this also relies on the
    // parameter's default.
    EXPECT_NEAR(voice->detector.releaseCoefficient, 1.0f - std::exp(-2.2f / 9600.0f), 1e-7f);
    rig.instrument.instance->sampleRate = 44100.0f;
    rig.module->setSampleRate(44100.0f);  // a new rate reaches the running voice
    EXPECT_NEAR(voice->detector.attackStep, 0.0487f, 1e-4f);
}

struct LimiterRun : ::testing::Test {
    EffectVoiceRig<GarrowLimiterEffect> rig;
    GarrowLimiterEffect::Voice* voice = nullptr;

    void start(float threshold, float dryWet = 1.0f) {
        rig.module->setParameter(GarrowLimiterEffect::kThreshold, threshold);
        rig.module->setParameter(3, dryWet);
        voice = rig.startVoice();
        ASSERT_NE(voice, nullptr);
    }
    // The gains applied over `frames` frames of constant (left, right).
    std::vector<float> gains(float left, float right, int32_t frames) {
        auto [l, r] = EffectVoiceRig<GarrowLimiterEffect>::render(*voice, std::vector<float>(static_cast<size_t>(frames), left),
                                                                  std::vector<float>(static_cast<size_t>(frames), right));
        std::vector<float> g;
        // Only the left output is measured. A zero input has no ratio, so the raw output sample
        // stands in for the gain.
        for (float x : l)
            g.push_back(left != 0.0f ? x / left : x);
        return g;
    }
};

TEST_F(LimiterRun, SilenceKeepsUnityGain) {
    start(0.9375f);
    for (float g : gains(0.0f, 0.0f, 512))
        EXPECT_EQ(g, 0.0f);
    // Exactly zero: silence must leave no residue in the envelope.
    EXPECT_EQ(voice->detector.getEnvelope(), 0.0f);
}

TEST_F(LimiterRun, ASteadyMidLevelAgainstTwoThresholds) {
    start(0.75f);  // -6 dB, 0.501: the detected 0.50 .. 0.505 stays near unity
    const std::vector<float> near = gains(0.5f, 0.5f, 48000);
    // The first half is skipped to let the envelope settle.
    for (size_t i = 24000; i < near.size(); ++i)
        EXPECT_NEAR(near[i], 1.0f, 0.005f) << i;
    voice->setParameterValue(GarrowLimiterEffect::kThreshold, 0.5f);  // -12 dB, 0.251
    const std::vector<float> limited = gains(0.5f, 0.5f, 48000);
    // The limited level should sit at the threshold: 0.251 / 0.5 is about 0.5.
    EXPECT_NEAR(limited.back(), 0.5f, 0.01f);
}

TEST_F(LimiterRun, CancellingChannelsAreNeverLimited) {
    start(0.0f);  // -24 dB
    // The mid of 0.9 and -0.9 is 0, so even the lowest threshold is not reached and the gain stays
    // exactly 1.
    for (float g : gains(0.9f, -0.9f, 4800))
        EXPECT_EQ(g, 1.0f);
}

TEST_F(LimiterRun, DryOutputsTheInput) {
    start(0.0f, 0.0f);
    // A level of 0.9 is far above -24 dB, so only the dry setting can keep the gain at 1.
    for (float g : gains(0.9f, 0.9f, 4800))
        EXPECT_EQ(g, 1.0f);
    voice->setParameterValue(GarrowLimiterEffect::kThreshold, 1.0f);  // 0 dB: only above 1.0
    voice->setParameterValue(3, 1.0f);
    for (float g : gains(0.9f, 0.9f, 4800))
        EXPECT_EQ(g, 1.0f);
}

} // namespace
} // namespace zorv::test
