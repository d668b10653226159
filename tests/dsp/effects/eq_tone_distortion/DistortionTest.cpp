/*
 * The tests check Distortion's parameter mapping through its getters and its sound through renders
 * on a ToneRig. A fresh rig is used for each render, set up and prepared where it departs from the
 * defaults, so filters and smoothers carry nothing from one setting to the next. Several checks
 * compare renders with each other instead of with stored samples, which keeps them independent of
 * the exact curve.
 */
#include "dsp/effects/eq_tone_distortion/Distortion.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "tests/dsp/effects/eq_tone_distortion/ToneDriveTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace zorv::test::tonedrive;

namespace {

// Root mean square of v from sample `from` on, which leaves out the settling time. `from` must be
// below v.size(), as the mean divides by the number of samples left.
double distortionRms(const std::vector<float>& v, size_t from) {
    double sum = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(v.size() - from));
}

} // namespace

TEST(DistortionTest, WorkingValuesOfTheRows) {
    ToneRig<Distortion> rig;
    struct Case {
        int row;
        float x;
        float (Distortion::*get)() const noexcept;
        float expected;
    };
    // Each case pairs a row with the getter of the value it drives, so one loop covers them all.
    // High Cut has a special top: at 1 the coefficient is a fixed 1.5, while 0.75 goes through the
    // frequency curve and the one-pole formula at the rig's 44.1 kHz.
    for (const Case& c : {Case{Distortion::kMode, 0.0f, &Distortion::getModeTarget, 0.0f},
                          Case{Distortion::kMode, 0.5f, &Distortion::getModeTarget, 110.0f},
                          Case{Distortion::kMode, 1.0f, &Distortion::getModeTarget, 220.0f},
                          Case{Distortion::kBias, 1.0f, &Distortion::getBiasTarget, -0.25f},
                          Case{Distortion::kBias, 0.0f, &Distortion::getBiasTarget, 1e-8f},
                          Case{Distortion::kHighCut, 1.0f, &Distortion::getHighCutTarget, 1.5f},
                          Case{Distortion::kHighCut, 0.75f, &Distortion::getHighCutTarget,
                               onePoleCoefficient(sharedHighCutType().normalisedToPlain(0.75f) / 44100.0f)}}) {
        SCOPED_TRACE(testing::Message() << c.row << " at " << c.x);
        rig.effect.setParameter(c.row, c.x);
        EXPECT_NEAR(c.expected, (rig.effect.*c.get)(), 1e-6f);
    }
}

TEST(DistortionTest, MixZeroReturnsTheInputExactly) {
    ToneRig<Distortion> rig;
    rig.effect.setParameter(Distortion::kMix, 0.0f);
    // Full drive makes the wet signal very different from the input, so the slightest share of it
    // would break the exact comparison.
    rig.effect.setParameter(Distortion::kDrive, 1.0f);
    rig.effect.prepare(&rig.stream);
    const auto left = toneSine(220.0, 0.8f, 4410, 44100.0f);
    const auto right = toneSine(550.0, 0.3f, 4410, 44100.0f);
    const Stereo out = rig.run({left, right});
    EXPECT_EQ(left, out.left);
    EXPECT_EQ(right, out.right);
}

TEST(DistortionTest, MonoModeGivesBothOutputsOneWetSignal) {
    ToneRig<Distortion> rig;
    // The two inputs differ in pitch and level, so matching outputs can only come from one shared
    // wet signal. Stereo is left at its default here.
    const Stereo out = rig.run({toneSine(220.0, 0.8f, 4410, 44100.0f), toneSine(550.0, 0.3f, 4410, 44100.0f)});
    for (size_t i = 0; i < out.left.size(); ++i) // Mix at 100 %: the wet signal alone (to rounding)
        ASSERT_NEAR(out.left[i], out.right[i], 1e-6f) << i;
    ToneRig<Distortion> stereo;
    stereo.effect.setParameter(Distortion::kStereo, 1.0f);
    stereo.effect.prepare(&stereo.stream);
    const Stereo apart =
        stereo.run({toneSine(220.0, 0.8f, 4410, 44100.0f), toneSine(550.0, 0.3f, 4410, 44100.0f)});
    // Same inputs as above with only Stereo changed; one differing sample is enough.
    EXPECT_NE(apart.left, apart.right);
}

TEST(DistortionTest, ModesShapeOnlyWhenNotHard) {
    // A loud sine: Hard stays within the clip level (times the output gain), Soft and Wrap
    // change the curve.
    const auto x = toneSine(200.0, 0.9f, 8820, 44100.0f);
    std::vector<float> out[3];
    for (int mode = 0; mode < 3; ++mode) {
        ToneRig<Distortion> rig;
        // The modes sit at 0, 0.5 and 1, which are the targets 0, 110 and 220.
        rig.effect.setParameter(Distortion::kMode, 0.5f * static_cast<float>(mode));
        // A coefficient above 1 would overshoot: with y += 1.5 (x − y), a step from 0 to 1 first
        // reaches 1.5. That could push the clipped wave past the peak bound below.
        rig.effect.setParameter(Distortion::kHighCut, 0.75f); // a plain one-pole low-pass
        rig.effect.setParameter(Distortion::kHeadroom, 1.0f);  // output gain 2 at Output 100 %
        rig.effect.prepare(&rig.stream);
        out[mode] = rig.runMono(x).left;
    }
    // Removing DC can shift a wave clipped at ±kClipLevel by up to one more clip level; the output
    // gain of 2 then gives 4 × kClipLevel. The first 50 ms are skipped.
    EXPECT_LE(peakOf(out[0], 2205), 2.0f * 2.0f * Distortion::kClipLevel); // the clip plus the DC step
    EXPECT_NE(out[0], out[1]);
    EXPECT_NE(out[1], out[2]);
}

TEST(DistortionTest, ThresholdKeepsTheCleanLevel) {
    // At an amplitude of 0.001 the sine is meant to stay in the near-linear part of the curve, so
    // its level shows the gain alone.
    const auto x = toneSine(1000.0, 0.001f, 8820, 44100.0f);
    double reference = 0.0;
    // 0.5 has to come first, as its level becomes the reference for the other two.
    for (const float threshold : {0.5f, 0.0f, 1.0f}) {
        SCOPED_TRACE(threshold);
        ToneRig<Distortion> rig;
        rig.effect.setParameter(Distortion::kHeadroom, threshold);
        rig.effect.prepare(&rig.stream);
        const double level = distortionRms(rig.runMono(x).left, 4410);
        if (threshold == 0.5f)
            reference = level;
        // 0.1 dB allows a level ratio of about 1.2 %.
        EXPECT_NEAR(0.0, 20.0 * std::log10(level / reference), 0.1);
    }
}

} // namespace ZORV_TEST_FILE
