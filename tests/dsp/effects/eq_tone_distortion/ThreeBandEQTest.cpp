/*
 * Exercises a three-band equaliser through rendered audio and through its property calls. A
 * parameter is written first, then prepare runs on the rig's stream, then an impulse or noise is
 * rendered and compared with a figure or with a second rig. Fresh rigs keep filter state from
 * leaking between tests and gain cases. Only the property test depends on order within one rig:
 * the refused counts come before the accepted one, because they expect the starting count of 512.
 */
#include "dsp/effects/eq_tone_distortion/ThreeBandEQ.h"

#include <gtest/gtest.h>

#include "tests/dsp/effects/eq_tone_distortion/EqToneTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::eqtone::EffectRig;
using zorv::test::eqtone::gainDbAt;

TEST(ThreeBandEQTest, DefaultsPassTheInput) {
    EffectRig<ThreeBandEQ> rig;
    std::vector<float> left = zorv::test::whiteNoise(4096), right = left;
    // Reversing the noise gives the channels different samples, so a swap or a sum of left and
    // right would fail the comparison.
    std::reverse(right.begin(), right.end());
    const std::vector<float> inL = left, inR = right;
    rig.render(left, right);
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_NEAR(left[i], inL[i], 1e-6f);
        ASSERT_NEAR(right[i], inR[i], 1e-6f);
    }
}

TEST(ThreeBandEQTest, BandGains) {
    struct Case {
        int parameter;
        float value;
        double hz, dB;
    };
    // Full and zero mid gain give +15 and -15 dB at 800 Hz. An octave either side the boost still
    // reaches 9.7 dB while the cut at 400 Hz is only -3.9 dB, so the cut is the narrower of the
    // two.
    const Case cases[] = {
        {ThreeBandEQ::kMidGain, 1.0f, 800.0, 15.0},   {ThreeBandEQ::kMidGain, 1.0f, 400.0, 9.7},
        {ThreeBandEQ::kMidGain, 1.0f, 1600.0, 9.7},   {ThreeBandEQ::kMidGain, 0.0f, 800.0, -15.0},
        {ThreeBandEQ::kMidGain, 0.0f, 400.0, -3.9},   {ThreeBandEQ::kLowGain, 1.0f, 20.0, 14.9},
        {ThreeBandEQ::kLowGain, 1.0f, 141.0, 11.6},   {ThreeBandEQ::kHighGain, 1.0f, 15000.0, 14.4},
        {ThreeBandEQ::kHighGain, 1.0f, 6325.0, 10.5},
    };
    for (const Case& c : cases) {
        EffectRig<ThreeBandEQ> rig;
        rig.effect.setParameter(c.parameter, c.value);
        rig.effect.prepare(&rig.stream);
        EXPECT_NEAR(gainDbAt(rig.impulse(), c.hz, 44100.0), c.dB, 0.15) << c.parameter << " at " << c.hz;
    }
}

TEST(ThreeBandEQTest, MonoIgnoresTheRightInput) {
    EffectRig<ThreeBandEQ> rig;
    rig.effect.setParameter(ThreeBandEQ::kMonoMode, 1.0f);
    rig.effect.setParameter(ThreeBandEQ::kMidGain, 0.8f);
    rig.effect.prepare(&rig.stream);
    ASSERT_TRUE(rig.effect.isMono());
    // The right input is a constant 0.7 here and zero in the second rig, so any leak of it would
    // make the exact comparisons fail.
    std::vector<float> left = zorv::test::whiteNoise(2048), right(2048, 0.7f);
    EffectRig<ThreeBandEQ> silentRight;
    silentRight.effect.setParameter(ThreeBandEQ::kMonoMode, 1.0f);
    silentRight.effect.setParameter(ThreeBandEQ::kMidGain, 0.8f);
    silentRight.effect.prepare(&silentRight.stream);
    std::vector<float> left2 = left, right2(2048, 0.0f);
    rig.render(left, right);
    silentRight.render(left2, right2);
    EXPECT_EQ(left, left2);
    EXPECT_EQ(right, left);
    EXPECT_EQ(right2, left2);
}

TEST(ThreeBandEQTest, CurveProperties) {
    EffectRig<ThreeBandEQ> rig;
    int64_t size = 0;
    const auto* markers = static_cast<const int32_t*>(rig.effect.getProperty(ThreeBandEQ::kMarkerProperty, size));
    ASSERT_EQ(size, 24);
    // Six 32-bit integers fill the 24 bytes asserted above, which must hold before the pointer is
    // read.
    EXPECT_EQ(std::vector<int32_t>(markers, markers + 6), (std::vector<int32_t>{0, 289, 51, 494, 341, 511}));
    // Counts the 512-point buffer cannot hold, or too few for a curve, are refused.
    for (int32_t refused : {-1, 0, 1, 513, 100000}) {
        EXPECT_FALSE(rig.effect.setProperty(ThreeBandEQ::kCurveCountProperty, &refused, 4)) << refused;
        EXPECT_EQ(rig.effect.curvePointCount(), 512);
    }
    int32_t count = 64;
    ASSERT_TRUE(rig.effect.setProperty(ThreeBandEQ::kCurveCountProperty, &count, 4));
    rig.effect.setParameter(ThreeBandEQ::kLowGain, 1.0f);
    const auto* curve = static_cast<const float*>(rig.effect.getProperty(ThreeBandEQ::kCurveProperty, size));
    // A count of 64 yields 63 floats, 252 bytes, so the last valid index is 62.
    EXPECT_EQ(size, 63 * 4);
    EXPECT_NEAR(curve[0], 15.0f, 1e-4f);
    EXPECT_NEAR(curve[62], 0.0f, 1e-4f);
}

} // namespace ZORV_TEST_FILE
