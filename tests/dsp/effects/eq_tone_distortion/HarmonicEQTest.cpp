/*
 * Checks the HarmonicEQ's period detector together with the modes that use its result. A naive
 * sawtooth serves as the pitched input, while an impulse leaves the detector at its starting
 * period. The comb tests then look for the echo that this period implies, in the impulse response
 * or as a louder fundamental. Further tests cover exact pass-through and the speed of the glide.
 */
#include "dsp/effects/eq_tone_distortion/HarmonicEQ.h"

#include <gtest/gtest.h>

#include "tests/dsp/effects/eq_tone_distortion/EqToneTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::eqtone::EffectRig;
using zorv::test::eqtone::gainDbAt;

namespace {

// Six modes span 0 to 1 in five steps, so a mode's value is its index over 5: 4 / 5 = 0.8.
constexpr float kComb = 0.8f;    // index 4 of six
constexpr float kRingMod = 1.0f; // index 5

std::vector<float> saw(size_t n, double hz, double rate) {
    std::vector<float> v(n);
    double phase = 0.0;
    for (float& x : v) {
        x = static_cast<float>(0.5 * (2.0 * phase - 1.0));
        phase += hz / rate;
        // Wrapping keeps the phase in [0, 1), so the output runs from −0.5 up to just below 0.5.
        phase -= std::floor(phase);
    }
    return v;
}

} // namespace

TEST(HarmonicEQTest, DetectorSizesAt44k) {
    EffectRig<HarmonicEQ> rig;
    EXPECT_EQ(rig.effect.decimation(), 6);
    EXPECT_EQ(rig.effect.historyLength(), 162);
    // Nothing has been rendered yet, so this is the starting period: 44100 / 1800 = 24.5 samples.
    EXPECT_FLOAT_EQ(rig.effect.period(), 44100.0f / 1800.0f);
}

TEST(HarmonicEQTest, NeutralSettingsPassTheInputExactly) {
    // The gain that leaves the signal alone depends on the mode: the middle for the comb, zero for
    // the ring modulator and full for mode 0.
    for (const auto& [mode, gain] : {std::pair{kComb, 0.5f}, std::pair{kRingMod, 0.0f}, std::pair{0.0f, 1.0f}}) {
        EffectRig<HarmonicEQ> rig;
        rig.effect.setParameter(HarmonicEQ::kMode, mode);
        rig.effect.setParameter(HarmonicEQ::kGain, gain);
        std::vector<float> left = saw(8192, 220.0, 44100.0), right = zorv::test::whiteNoise(8192);
        const std::vector<float> inL = left, inR = right;
        rig.render(left, right);
        EXPECT_EQ(left, inL) << mode;
        EXPECT_EQ(right, inR) << mode;
    }
}

TEST(HarmonicEQTest, BeforeADetectionTheCombAssumes1800Hz) {
    EffectRig<HarmonicEQ> rig;
    rig.effect.setParameter(HarmonicEQ::kMode, kComb);
    rig.effect.setParameter(HarmonicEQ::kGain, 1.0f);
    rig.effect.setParameter(HarmonicEQ::kHarmonic, 1.0f / 3.0f); // h = 0.5 × 8^(1/3) = 1
    // An impulse followed by silence never gives a confident detection: the delay stays 24.5.
    const auto h = rig.impulse(0, 0, 64);
    EXPECT_FLOAT_EQ(static_cast<float>(h[0]), 1.0f);
    // A delay of 24.5 falls midway between two samples, so the echo of height 1 is shared equally
    // by samples 24 and 25.
    EXPECT_NEAR(h[24], 0.5, 1e-4);
    EXPECT_NEAR(h[25], 0.5, 1e-4);
}

TEST(HarmonicEQTest, CombLocksOnToASaw) {
    EffectRig<HarmonicEQ> rig;
    rig.effect.setParameter(HarmonicEQ::kMode, kComb);
    rig.effect.setParameter(HarmonicEQ::kGain, 1.0f);
    rig.effect.setParameter(HarmonicEQ::kHarmonic, 0.3333f);
    const size_t n = 44100 / 5;
    std::vector<float> left = saw(n, 220.0, 44100.0), right = left;
    const std::vector<float> in = left;
    rig.render(left, right);
    // 44100 / 220 = 200.45 samples; the tolerance is about 1 %.
    EXPECT_NEAR(rig.effect.period(), 200.45f, 2.0f);
    // The comb adds the signal one period late: the fundamental comes out 6 dB louder.
    const std::vector<double> outTail(left.end() - 4096, left.end()), inTail(in.end() - 4096, in.end());
    const double gain = gainDbAt(outTail, 220.0, 44100.0) - gainDbAt(inTail, 220.0, 44100.0);
    EXPECT_NEAR(gain, 6.0, 0.5);
}

TEST(HarmonicEQTest, SmoothingAtZeroGlidesWithAFifteenSampleTimeConstant) {
    EffectRig<HarmonicEQ> rig;
    rig.effect.setParameter(HarmonicEQ::kSmoothing, 0.0f);
    // A glide by coefficient c leaves (1 − c)^n of the distance after n samples, which is 1/e at n
    // = −1 / ln(1 − c). Fifteen samples correspond to c of about 0.0645.
    const double timeConstant = -1.0 / std::log(1.0 - rig.effect.glideCoefficient());
    EXPECT_NEAR(timeConstant, 15.0, 0.5);
}

} // namespace ZORV_TEST_FILE
