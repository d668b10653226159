/*
 * Each test sets parameters on a ToneRig's effect, renders a known signal and checks the samples
 * or the working values the getters expose. Where start-up state matters, the order is
 * setParameter, then prepare with the rig's stream, then run or runMono. Other checks read the
 * effect straight after setParameter, so a setting has to reach those values without a block in
 * between. Comparisons of whole vectors are exact, while derived values get a tolerance.
 */
#include "dsp/effects/eq_tone_distortion/DigitalDistortion.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "dsp/core/base/Q6Random.h"
#include "tests/dsp/effects/eq_tone_distortion/ToneDriveTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace zorv::test::tonedrive;

namespace {

// The fixed seed is set on every call, so the same frame count gives the same samples whatever was
// drawn before.
std::vector<float> digitalNoise(int frames) {
    fastRandomSetState(12345);
    std::vector<float> x(static_cast<size_t>(frames));
    for (float& v : x)
        v = 0.7f * fastRandomBipolar();
    return x;
}

} // namespace

// Depth stays at its default here, while Glitch is at full so that a leak from the wet path would
// show. The vectors are compared bit for bit: even the rounding of a dry/wet sum would fail. Left
// and right carry different signals, so swapped or summed channels fail too.
TEST(DigitalDistortionTest, DepthZeroPassesTheInputExactly) {
    ToneRig<DigitalDistortion> rig;
    rig.effect.setParameter(DigitalDistortion::kGlitch, 1.0f);
    rig.effect.prepare(&rig.stream);
    const auto left = digitalNoise(4410);
    const auto right = toneSine(330.0, 0.9f, 4410, 44100.0f);
    const Stereo out = rig.run({left, right});
    EXPECT_EQ(left, out.left);
    EXPECT_EQ(right, out.right);
}

TEST(DigitalDistortionTest, TypesAndPeriods) {
    struct Case {
        float rate;
        float hz;
        float period;
    };
    // The period is host rate over hold rate, never below one sample: 44100 / 4472.1 = 9.861 and
    // 44100 / 1000 = 44.1, but 44100 / 50000 = 0.882 is raised to 1. The 0.009 case shows that the
    // lowest settings share the 50 kHz value instead of sliding away from it.
    for (const Case& c : {Case{0.0f, 50000.0f, 1.0f}, Case{0.009f, 50000.0f, 1.0f}, Case{0.5f, 4472.1f, 9.861f},
                          Case{1.0f, 1000.0f, 44.1f}}) {
        SCOPED_TRACE(c.rate);
        ToneRig<DigitalDistortion> rig;
        rig.effect.setParameter(DigitalDistortion::kRate, c.rate);
        rig.effect.prepare(&rig.stream);
        rig.runMono(std::vector<float>(64, 0.1f));
        EXPECT_NEAR(c.period, rig.effect.getHoldPeriod(), 0.01f);
        EXPECT_NEAR(c.hz, rig.effect.getParameterInfo(3)->type->normalisedToPlain(c.rate), 0.5f);
    }
    const xrParameterType& bits = *DigitalDistortion(nullptr, nullptr).getParameterInfo(2)->type;
    // The curve is made of straight pieces: 7 bits are lost over the first tenth, 6 over the next
    // eight tenths (0.75 per 0.1) and 1 over the last tenth.
    for (const auto& [x, plain] : {std::pair{0.0f, 16.0f}, {0.1f, 9.0f}, {0.5f, 6.0f}, {0.9f, 3.0f}, {1.0f, 2.0f}})
        EXPECT_NEAR(plain, bits.normalisedToPlain(x), 1e-5f) << x;
    // Typed texts read through the same curve: a shown value typed back selects it again.
    for (const float x : {0.0f, 0.0507f, 0.1f, 0.5f, 0.93f, 1.0f}) {
        char text[72];
        bits.valueWithUnit(text, sizeof text, x);
        // The text holds a rounded value, so the way back is not exact. On the middle stretch of
        // the curve, 7.5 bits per unit, the tolerance of 0.002 is worth 0.015 bit.
        EXPECT_NEAR(x, bits.textToNormalised(text, 0.5f), 2e-3f) << text;
    }
}

TEST(DigitalDistortionTest, GlitchZeroLeavesTheBandToTheStutter) {
    // With Glitch at 0 the segment length has no say; with Glitch on it has.
    std::vector<float> out[2][2];
    // Every combination gets a fresh rig, so no state carries over. The equality check below also
    // needs anything random in the render to repeat from rig to rig.
    for (const int glitch : {0, 1}) {
        for (const int length : {0, 1}) {
            ToneRig<DigitalDistortion> rig;
            rig.effect.setParameter(DigitalDistortion::kDepth, 1.0f);
            rig.effect.setParameter(DigitalDistortion::kGlitch, glitch == 0 ? 0.0f : 0.8f);
            rig.effect.setParameter(DigitalDistortion::kGlitchLength, length == 0 ? 0.1f : 0.9f);
            rig.effect.prepare(&rig.stream);
            out[glitch][length] = rig.runMono(toneSine(440.0, 0.5f, 8820, 44100.0f)).left;
        }
    }
    EXPECT_EQ(out[0][0], out[0][1]);
    EXPECT_NE(out[1][0], out[1][1]);
}

TEST(DigitalDistortionTest, InputHighPassAtItsMinimumIsOff) {
    ToneRig<DigitalDistortion> rig;
    DigitalDistortion& effect = rig.effect;
    EXPECT_EQ(0.0f, effect.getHighPassCorner());
    effect.setParameter(DigitalDistortion::kInputHP, 0.1f);
    EXPECT_NEAR(19.95f, effect.getHighPassCorner(), 0.01f);
    effect.setParameter(DigitalDistortion::kInputHP, 0.0f);
    // Going back to the minimum has to clear the corner set before it; exactly 0 is the value that
    // stands for no filter.
    EXPECT_EQ(0.0f, effect.getHighPassCorner());
}

TEST(DigitalDistortionTest, StereoZeroRoundsBothChannelsAlike) {
    ToneRig<DigitalDistortion> rig; // 6 bits: 32 levels, c = 0.84
    rig.effect.setParameter(DigitalDistortion::kStereo, 0.0f);
    rig.runMono(std::vector<float>(64, 0.0f));
    // One step of the output is 0.84 / 32 = 0.02625. The smallest input below, 0.021 of a level,
    // must still come out at least that large; the factor 0.999 only allows for float rounding.
    const float step = 0.84f / 32.0f;
    for (const float v : {0.021f / 32.0f, 0.5f / 32.0f, 1.01f / 32.0f, 0.3f}) {
        SCOPED_TRACE(v);
        for (const float s : {v, -v}) {
            EXPECT_EQ(rig.effect.quantise(s, false), rig.effect.quantise(s, true));
            EXPECT_GE(std::fabs(rig.effect.quantise(s, false)), step * 0.999f); // pushed away from zero
        }
    }
    rig.effect.setParameter(DigitalDistortion::kStereo, 1.0f);
    // No block runs after Stereo changes, so quantise has to see the new setting at once. A tenth
    // of a level plus 0.48 is 0.58, short of a whole level, hence exactly 0; the other channel
    // rounds the same input away from zero.
    EXPECT_EQ(0.0f, rig.effect.quantise(-0.1f / 32.0f, false)); // offset 0.48 on the negative side
    EXPECT_NE(0.0f, rig.effect.quantise(-0.1f / 32.0f, true));
}

TEST(DigitalDistortionTest, AStutterDelayPastTheWriteIndexWrapsToTheRingsEnd) {
    ToneRig<DigitalDistortion> rig;
    const int size = rig.effect.getRingFrames();
    EXPECT_EQ(17640, size);
    EXPECT_EQ(size - 5, rig.effect.readIndex(5, 10));
    EXPECT_EQ(0, rig.effect.readIndex(5, 5));
    EXPECT_EQ(size - 1, rig.effect.readIndex(0, 1));
    // 0 − (1 + size) is still negative after one ring length is added, so a delay longer than the
    // ring needs a further wrap to land on size − 1.
    EXPECT_EQ(size - 1, rig.effect.readIndex(0, 1 + size));
}

TEST(DigitalDistortionTest, FullDepthWithVaryStaysFiniteAndBounded) {
    ToneRig<DigitalDistortion> rig;
    for (const int row : {DigitalDistortion::kDepth, DigitalDistortion::kVary, DigitalDistortion::kGlitch})
        rig.effect.setParameter(row, 1.0f);
    rig.effect.setParameter(DigitalDistortion::kBits, 1.0f);
    rig.effect.setParameter(DigitalDistortion::kRate, 0.9f);
    rig.effect.prepare(&rig.stream);
    const Stereo out = rig.runMono(digitalNoise(44100));
    // Finiteness is checked before the peak, because comparisons with NaN are false and a running
    // maximum can miss one.
    for (const float v : out.left)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_LT(peakOf(out.left), 3.0f);
}

TEST(DigitalDistortionTest, TheStutterCrossfadeSettlesAtTheNewTap) {
    // Steps of 1 / (0.0001 × rate) do not land on 1 at 44.1 kHz (0.2268 each): the crossfade stops
    // at 1 instead of keeping a negative share of the old tap.
    ToneRig<DigitalDistortion> rig;
    rig.effect.setParameter(DigitalDistortion::kDepth, 1.0f);
    rig.effect.setParameter(DigitalDistortion::kGlitch, 1.0f);
    rig.effect.prepare(&rig.stream);
    const auto x = toneSine(300.0, 0.5f, 8820, 44100.0f);
    int settled = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        // One frame per call lets the crossfade be read after every sample.
        rig.run({{x[i]}, {x[i]}}, 1, 1);
        for (int c = 0; c < 2; ++c) {
            ASSERT_LE(rig.effect.getCrossfade(c), 1.0f) << i;
            // Five steps from 0 reach 1.134, and four only 0.907, so exact equality with 1 depends
            // on the stop at 1. Each channel adds one per settled frame, up to 17640 in total.
            settled += rig.effect.getCrossfade(c) == 1.0f;
        }
    }
    EXPECT_GT(settled, 8000);
}

} // namespace ZORV_TEST_FILE
