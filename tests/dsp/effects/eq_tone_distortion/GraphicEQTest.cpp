#include "dsp/effects/eq_tone_distortion/GraphicEQ.h"

#include <gtest/gtest.h>

#include "tests/dsp/effects/eq_tone_distortion/EqToneTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::eqtone::EffectRig;
using zorv::test::eqtone::gainDbAt;

// Set flat, the bank's sum stays within its ripple (dips between the bands, the deepest between
// the top two) at every rate row, and is 0 dB at 1 kHz; the output gain scales it.
TEST(GraphicEQTest, FlatWithinItsRippleAtEveryRate) {
    struct Case {
        float rate;
        int row;
        double low, high;
    };
    // At 48 kHz the dip between the top two bands reaches -2.41 dB near 12.5 kHz; at 192 kHz the
    // lowest band rises to +0.94 dB near 27 Hz (its single-precision pole).
    for (const Case& c : {Case{44100.0f, 0, -2.4, 0.9}, Case{48000.0f, 1, -2.42, 0.9}, Case{96000.0f, 3, -1.1, 0.9},
                          Case{192000.0f, 5, -1.1, 1.0}}) {
        EffectRig<GraphicEQ> rig(c.rate);
        EXPECT_EQ(rig.effect.rateRow(), c.row);
        // The low path's state is flushed below 1e-4: a tall impulse keeps it above that.
        const size_t length = c.rate < 50000.0f ? 1u << 15 : (c.rate < 100000.0f ? 1u << 16 : 1u << 17);
        const auto h = rig.impulse(0, 0, length, 1e6f);
        for (double hz = 20.0; hz <= 20000.0; hz *= 1.08) {
            const double g = gainDbAt(h, hz, c.rate);
            EXPECT_GE(g, c.low) << c.rate << " " << hz;
            EXPECT_LE(g, c.high) << c.rate << " " << hz;
        }
        if (c.rate < 50000.0f) {
            EXPECT_NEAR(gainDbAt(h, 1000.0, c.rate), 0.0, 0.05) << c.rate;
        }
    }
    EffectRig<GraphicEQ> flat(48000.0f);
    const auto reference = flat.impulse(0, 0, 1u << 15, 1e6f);
    EffectRig<GraphicEQ> rig(48000.0f);
    rig.effect.setParameter(GraphicEQ::kOutput, 0.75f); // +10 dB
    rig.effect.prepare(&rig.stream);
    const auto h = rig.impulse(0, 0, 1u << 15, 1e6f);
    for (const double hz : {40.0, 1000.0, 6000.0, 12600.0})
        EXPECT_NEAR(gainDbAt(h, hz, 48000.0) - gainDbAt(reference, hz, 48000.0), 10.0, 0.05) << hz;
}

TEST(GraphicEQTest, OneKilohertzSliderAtFull) {
    EffectRig<GraphicEQ> rig;
    rig.effect.setParameter(5, 1.0f);
    rig.effect.prepare(&rig.stream);
    const auto h = rig.impulse(0, 0, 1u << 15, 1e6f);
    double peak = -100.0, peakHz = 0.0;
    for (double hz = 900.0; hz < 1100.0; hz += 1.0) {
        const double g = gainDbAt(h, hz, 44100.0);
        if (g > peak) {
            peak = g;
            peakHz = hz;
        }
    }
    EXPECT_NEAR(peak, 12.8, 0.1);
    EXPECT_GE(peakHz, 970.0);
    EXPECT_LE(peakHz, 990.0);
}

TEST(GraphicEQTest, ACutBandPullsItsNeighboursDown) {
    EffectRig<GraphicEQ> rig;
    const float w3 = rig.effect.targetWeight(3), w5 = rig.effect.targetWeight(5);
    rig.effect.setParameter(4, 0.0f);
    EXPECT_NEAR(rig.effect.targetWeight(3) / w3, 0.274f, 0.001f);
    EXPECT_NEAR(rig.effect.targetWeight(5) / w5, 0.274f, 0.001f);
    rig.effect.setParameter(4, 1.0f);
    EXPECT_FLOAT_EQ(rig.effect.targetWeight(3), w3);
    EXPECT_FLOAT_EQ(rig.effect.targetWeight(5), w5);
}

TEST(GraphicEQTest, AShortBlockMovesOnlyTheFirstWeightsOfTheCycle) {
    EffectRig<GraphicEQ> rig;
    for (int k = 0; k < GraphicEQ::kNumParameters; ++k)
        rig.effect.setParameter(k, 0.8f);
    std::vector<float> left(10), right(10);
    rig.render(left, right, 10);
    // Ten frames: the output gain, then bands 9 down to 1; band 0 waits for a longer block.
    for (int k = 1; k <= GraphicEQ::kOutput; ++k)
        EXPECT_NE(rig.effect.currentWeight(k), rig.effect.normalisation(k) * 1.0f) << k;
    EXPECT_FLOAT_EQ(rig.effect.currentWeight(0), rig.effect.normalisation(0));
}

} // namespace ZORV_TEST_FILE
