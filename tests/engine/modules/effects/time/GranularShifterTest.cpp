// The granular shifter: an octave up, the head gains (constant inputs with two and four heads,
// complementary fades), delay lengths per rate, texts, restarts without clearing, Dry/Wet 0 and
// allocation-free rendering.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/modules/effects/time/GranularShifterEffect.h"
#include "engine/modules/effects/time/GranularShifterVoice.h"
#include "tests/engine/modules/effects/shaping/ShapingRig.h"
#include "tests/engine/modules/effects/time/TimeEffectsRig.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Fx::GranularShifterEffect;
using Rig = ShapingRig<GranularShifterEffect>;

struct Shifter {
    Rig rig;
    GranularShifterEffect::Voice* voice = nullptr;

    Shifter(float rate, float fadeRange, float delaySize, float fourTaps) : rig(rate) {
        rig.module->setParameter(GranularShifterEffect::kFadeRange, fadeRange);
        rig.module->setParameter(GranularShifterEffect::kDelaySize, delaySize);
        rig.module->setParameter(GranularShifterEffect::kFourTaps, fourTaps);
        voice = rig.startVoice();
    }
    std::vector<float> constant(size_t frames, float c) { return renderMono(*voice, std::vector<float>(frames, c)); }
};

TEST(GranularShifter, ASineLeavesAnOctaveUp) {
    for (float taps : {0.0f, 1.0f}) {
        Shifter shifter(48000.0f, 0.5f, 0.5f, taps);
        std::vector<float> sine(96000);
        for (size_t i = 0; i < sine.size(); ++i)
            sine[i] = 0.5f * std::sin(2.0 * 3.141592653589793 * 440.0 * static_cast<double>(i) / 48000.0);
        const std::vector<float> out = renderMono(*shifter.voice, sine);
        const std::vector<float> tail(out.begin() + 48000, out.end());
        const PitchMeter::Result result = PitchMeter(48000.0).measure(tail);
        ASSERT_TRUE(result.valid);
        // The splices of the heads (every D/4 with four) pull the measured period a little.
        EXPECT_NEAR(result.hz, 880.0, 880.0 * 0.005) << taps;
    }
}

TEST(GranularShifter, ConstantInputsShowTheHeadGains) {
    // At 100 Hz a delay of 99 frames has no fade (99 x 0.01 < 1): every gain is 1, both forms 2c.
    for (float taps : {0.0f, 1.0f}) {
        Shifter shifter(100.0f, 0.0f, 1.0f, taps);
        ASSERT_EQ(shifter.voice->getDelayFrames(), 99);
        const std::vector<float> out = shifter.constant(400, 0.3f);
        for (size_t i = 200; i < out.size(); ++i)
            ASSERT_FLOAT_EQ(out[i], 0.6f) << taps << " " << i;
    }
    // Two heads D/2 apart with a fade of D/2 frames: their gains add up to 1 everywhere.
    Shifter half(48000.0f, 0.982f, 0.0f, 0.0f);
    ASSERT_EQ(half.voice->getDelayFrames(), 480);
    std::vector<float> out = half.constant(2000, 0.5f);
    for (size_t i = 1000; i < out.size(); ++i)
        ASSERT_NEAR(out[i], 0.5f, 1e-6f) << i;
    // "Fade Range" 1: a fade of 244 frames, never reached, sum 240 / 244.
    Shifter widest(48000.0f, 1.0f, 0.0f, 0.0f);
    out = widest.constant(2000, 0.5f);
    for (size_t i = 1000; i < out.size(); ++i)
        ASSERT_NEAR(out[i], 0.5f * 240.0f / 244.0f, 1e-5f) << i;
}

TEST(GranularShifter, DelaySizeSetsTheLengthAndRestartsTheHeadsWithoutClearing) {
    Shifter shifter(48000.0f, 0.5f, 0.0f, 1.0f);
    EXPECT_EQ(shifter.voice->getDelayFrames(), 480);
    shifter.voice->setParameterValue(GranularShifterEffect::kDelaySize, 1.0f);
    EXPECT_EQ(shifter.voice->getDelayFrames(), 47999);
    shifter.voice->setParameterValue(GranularShifterEffect::kDelaySize, 0.0f);
    shifter.constant(1000, 0.25f);
    shifter.voice->setParameterValue(GranularShifterEffect::kDelaySize, 0.01f);
    const int32_t d = shifter.voice->getDelayFrames();
    EXPECT_EQ(shifter.voice->getWritePosition(), static_cast<uint64_t>(d - 1));
    const uint64_t heads[] = {0, static_cast<uint64_t>(d / 4), static_cast<uint64_t>(d / 2),
                              static_cast<uint64_t>(3 * d / 4)};
    for (int32_t h = 0; h < 4; ++h)
        EXPECT_EQ(shifter.voice->getHead(h), heads[h]) << h;
    // The old frames are still there: head 0 plays them at once.
    const std::vector<float> out = shifter.constant(1, 0.0f);
    EXPECT_NE(out[0], 0.0f);
}

TEST(GranularShifter, Texts) {
    Rig rig(48000.0f);
    const GranularShifterEffect& module = *rig.module;
    EXPECT_EQ(module.getParameterDisplay(GranularShifterEffect::kDelaySize, 0.0f), "10.0 ms");
    EXPECT_EQ(module.getParameterDisplay(GranularShifterEffect::kDelaySize, 0.5f), "505 ms");
    EXPECT_EQ(module.getParameterDisplay(GranularShifterEffect::kDelaySize, 1.0f), "1.00 s");
    EXPECT_EQ(module.getParameterDisplay(GranularShifterEffect::kFourTaps, 0.5f), "OFF");
    EXPECT_EQ(module.getParameterDisplay(GranularShifterEffect::kFourTaps, 0.51f), "ON");
    EXPECT_EQ(module.getNumParameters(), 8);
    EXPECT_EQ(module.getParameterDefault(GranularShifterEffect::kFourTaps), 1.0f);
}

TEST(GranularShifter, DryWetZeroPassesTheInputAndNothingAllocates) {
    Shifter shifter(44100.0f, 0.5f, 0.3f, 1.0f);
    shifter.voice->setParameterValue(3, 0.0f);
    std::vector<float> input(700);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(0.05f * static_cast<float>(i));
    EXPECT_EQ(renderMono(*shifter.voice, input), input);
    shifter.voice->setParameterValue(3, 1.0f);
    EXPECT_EQ(Rig::allocationsWhileRendering(*shifter.voice, 512), 0u);
    shifter.voice->setParameterValue(GranularShifterEffect::kFourTaps, 0.0f);
    EXPECT_EQ(Rig::allocationsWhileRendering(*shifter.voice, 64), 0u);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
