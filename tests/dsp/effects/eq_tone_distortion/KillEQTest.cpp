/*
 * Measures a KillEQ's three-band split by impulse response and follows its gains and split
 * frequencies through getters. The response tests need gains that stand still, so a kill is set
 * first and the effect prepared again before the impulse. The ramp test leaves that prepare out
 * and watches the gain move from block to block.
 */
#include "dsp/effects/eq_tone_distortion/KillEQ.h"

#include <gtest/gtest.h>

#include "tests/dsp/effects/eq_tone_distortion/EqToneTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::eqtone::EffectRig;
using zorv::test::eqtone::gainDbAt;

TEST(KillEQTest, AllThroughIsFlatExceptTheRiseBelowTheHighSplit) {
    EffectRig<KillEQ> rig;
    EXPECT_FLOAT_EQ(0.5001f, rig.effect.getParameter(KillEQ::kOutput)); // 0 dB
    const auto h = rig.impulse(0, 0, 1u << 13);
    // The default Output (0.5001) gives the bands a gain of 0.4 e^(4.60517 × 0.5001) / 4; the
    // sum is flat around it.
    const double unity = zorv::test::decibels(rig.effect.targetGain(KillEQ::kLowBand));
    // The two sweeps leave out 900 Hz to 4 kHz, where the rise lies; the search after them finds
    // its peak in steps of 5 Hz.
    for (double hz = 20.0; hz < 900.0; hz *= 1.1)
        EXPECT_NEAR(gainDbAt(h, hz, 44100.0), unity, 0.015) << hz;
    for (double hz = 4000.0; hz < 20000.0; hz *= 1.1)
        EXPECT_NEAR(gainDbAt(h, hz, 44100.0), unity, 0.015) << hz;
    double peak = -100.0, peakHz = 0.0;
    for (double hz = 1500.0; hz < 2500.0; hz += 5.0) {
        const double g = gainDbAt(h, hz, 44100.0);
        if (g > peak) {
            peak = g;
            peakHz = hz;
        }
    }
    EXPECT_NEAR(peak, 1.12, 0.05);
    EXPECT_NEAR(peakHz, 1950.0, 50.0);
}

TEST(KillEQTest, KillingTheMidBand) {
    EffectRig<KillEQ> rig;
    rig.effect.setParameter(KillEQ::kMid, 1.0f);
    rig.effect.setParameter(KillEQ::kOutput, 0.5001f);
    // Without this the mid band would still be fading during the impulse and show up in the
    // response.
    rig.effect.prepare(&rig.stream);
    const auto h = rig.impulse();
    EXPECT_NEAR(gainDbAt(h, 1000.0, 44100.0), -49.6, 0.5);
    EXPECT_NEAR(gainDbAt(h, 200.0, 44100.0), -3.0, 0.1);
    EXPECT_NEAR(gainDbAt(h, 2000.0, 44100.0), -3.0, 0.1);
}

TEST(KillEQTest, AKillRampsBlockByBlock) {
    EffectRig<KillEQ> rig;
    const float before = rig.effect.currentGain(KillEQ::kMidBand);
    rig.effect.setParameter(KillEQ::kMid, 1.0f);
    EXPECT_EQ(rig.effect.targetGain(KillEQ::kMidBand), 0.0f);
    std::vector<float> left(64), right(64);
    float previous = before;
    for (int block = 0; block < 3; ++block) {
        rig.render(left, right);
        // With a target of 0, each block multiplies the gain by 1 − 64 × coefficient. The fall is
        // geometric, so the gain is still above 0 after three blocks, even though the input is
        // silence.
        const float now = rig.effect.currentGain(KillEQ::kMidBand);
        // One linear step per block of (target − current) × the smoothing coefficient.
        EXPECT_NEAR(previous - now, previous * rig.effect.getSmoothingCoefficient() * 64.0f, 1e-4f);
        EXPECT_GT(now, 0.0f);
        previous = now;
    }
}

TEST(KillEQTest, FrequencyOffsetMovesBothSplits) {
    EffectRig<KillEQ> rig;
    const float low = rig.effect.lowSplit(), high = rig.effect.highSplit();
    EXPECT_NEAR(low, 400.0f / 44100.0f, 1e-6f);
    // The splits are fractions of the sample rate, scaled by 2^(16 × (value − 0.5)): 2^−8 = 1/256
    // at 0 and 2^2 = 4 at 0.625.
    rig.effect.setParameter(KillEQ::kFreqOffset, 0.0f);
    EXPECT_NEAR(rig.effect.lowSplit(), low / 256.0f, 1e-7f);
    EXPECT_NEAR(rig.effect.highSplit(), high / 256.0f, 1e-6f);
    rig.effect.setParameter(KillEQ::kFreqOffset, 1.0f);
    // At full offset the low split would be 400 / 44100 × 256 = 2.32, so it is held at the ceiling
    // of 0.9, where the high split ends up too.
    EXPECT_FLOAT_EQ(rig.effect.lowSplit(), 0.9f);
    EXPECT_FLOAT_EQ(rig.effect.highSplit(), 0.9f);
    rig.effect.setParameter(KillEQ::kFreqOffset, 0.625f); // +25 %: × 4
    EXPECT_NEAR(rig.effect.lowSplit(), low * 4.0f, 1e-5f);
}

} // namespace ZORV_TEST_FILE
