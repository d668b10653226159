/*
 * Checks the SoftClipper against formulas written out in the tests: its three curves, the mix, the
 * limiter, the anti-aliasing and the meters. Most tests set parameters, call prepare and then run
 * a known signal, so that the output can be compared sample by sample from the first frame. The
 * ramp sweeps a curve from end to end, and aliasEnergy sums up what anti-aliasing is meant to
 * reduce. One test also calls the static curve functions directly, to reach inputs that a rendered
 * signal would hardly hit.
 */
#include "dsp/effects/utility/SoftClipper.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::peakOf;
using zorv::test::StereoSignal;

// Normalised "Drive" for a drive in percent (1..10000 %, exponential).
float drivePercent(double percent) {
    // Inverse of 10000^x: 1 % gives 0, 100 % gives 0.5, 1000 % gives 0.75 and 10000 % gives 1. The
    // percentage must be above 0.
    return static_cast<float>(std::log(percent) / std::log(10000.0));
}

// Both ends are included, so `frames` must be at least 2 or the division is by 0. With an even
// count and symmetric ends no sample is exactly 0.
StereoSignal ramp(size_t frames, float from, float to) {
    StereoSignal s(frames);
    for (size_t i = 0; i < frames; ++i)
        s.left[i] = s.right[i] = from + (to - from) * static_cast<float>(i) / static_cast<float>(frames - 1);
    return s;
}

// Energy of the aliases of the odd harmonics of `hz` that fold back below 16 kHz. (First-order
// antiderivative anti-aliasing does little for the aliases that land near Nyquist; those below
// are the ones it is for.)
double aliasEnergy(const std::vector<float>& x, double hz, double rate) {
    double energy = 0.0;
    // Symmetric curves make odd harmonics only. For 5000 Hz at 44100 Hz, k = 3 stays at 15000 and
    // is skipped as a true harmonic, k = 5 folds to 19100 and is too high, and k = 7 folds from
    // 35000 to 9100 and counts.
    for (int k = 3; k <= 31; k += 2) {
        double f = std::fmod(hz * k, rate);
        if (f > rate / 2)
            f = rate - f;
        if (std::fabs(f - hz * k) < 1.0 || f > 16000.0)
            continue; // below Nyquist: a true harmonic
        const double m = zorv::test::hannBinMagnitude(x, f, rate);
        energy += m * m;
    }
    return energy;
}

TEST(SoftClipperUtility, DefaultsGiveTanhOfTwiceTheInput) {
    LibraryEffectRig<SoftClipper> rig;
    const StereoSignal in = ramp(2048, -1.5f, 1.5f);
    // The ramp climbs about 0.0015 a sample and the slope near 0 is 2, so a delay of even one
    // sample would break the 1e-6 tolerance.
    const StereoSignal out = rig.run(in, 64, 5);
    for (size_t i = 0; i < in.frames(); ++i)
        ASSERT_NEAR(std::tanh(2.0f * in.left[i]), out.left[i], 1e-6f) << i;
}

TEST(SoftClipperUtility, SineAndParabolicCurves) {
    struct Case {
        float curveValue;
        float (*curve)(float);
    };
    // The expected curves, each held at ±1 beyond an input of ±1, which the ramp to ±1.4 crosses
    // on both sides. At 0.5 the sine gives 0.707 and the parabola 0.75.
    const Case cases[] = {
        {0.5f, [](float x) { return x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : std::sin(1.5707964f * x)); }},
        {1.0f,
         [](float x) {
             return x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : (x > 0.0f ? 2.0f * x - x * x : 2.0f * x + x * x));
         }},
    };
    for (const Case& c : cases) {
        LibraryEffectRig<SoftClipper> rig;
        rig.set(SoftClipper::kCurve, c.curveValue);
        rig.prepare();
        const StereoSignal in = ramp(1024, -1.4f, 1.4f);
        const StereoSignal out = rig.run(in);
        for (size_t i = 0; i < in.frames(); ++i)
            ASSERT_NEAR(c.curve(in.left[i]), out.left[i], 1e-5f) << c.curveValue << " at " << in.left[i];
    }
}

TEST(SoftClipperUtility, AntiAliasingCutsAliasedEnergy) {
    double energy[2] = {};
    for (const int adaa : {0, 1}) {
        LibraryEffectRig<SoftClipper> rig;
        rig.set(SoftClipper::kDrive, drivePercent(1000.0));
        rig.set(SoftClipper::kAntiAliasing, static_cast<float>(adaa));
        rig.prepare();
        const StereoSignal out = rig.run(StereoSignal::sine(16384, 5000.0, 0.9f, 44100.0));
        // Leaves out the first 4096 frames, so that the start of the sound does not smear into the
        // bins being measured.
        const std::vector<float> steady(out.left.begin() + 4096, out.left.end());
        energy[adaa] = aliasEnergy(steady, 5000.0, 44100.0);
    }
    // These are energies, hence 10 and not 20 times the logarithm: anti-aliasing must cut the sum
    // at least tenfold.
    EXPECT_GE(10.0 * std::log10(energy[0] / energy[1]), 10.0);
}

// Zero, repeated and huge inputs hit every guarded branch of the curves and of their
// antiderivative forms.
TEST(SoftClipperUtility, NoNanFromZeroOrRepeatedInput) {
    for (const float curve : {0.0f, 0.5f, 1.0f})
        for (const float adaa : {0.0f, 1.0f})
            for (const float release : {0.0f, 1.0f}) {
                LibraryEffectRig<SoftClipper> rig;
                rig.set(SoftClipper::kCurve, curve);
                rig.set(SoftClipper::kAntiAliasing, adaa);
                rig.set(SoftClipper::kReleaseMode, release);
                rig.set(SoftClipper::kTruePeak, 1.0f);
                rig.set(SoftClipper::kDrive, 1.0f);
                rig.prepare();
                // Four stretches of 512 frames: silence, a constant 0.3, jumps between ±50 on the
                // left only, and silence again. The constant makes successive samples equal, where
                // a difference quotient of the antiderivative would be 0/0.
                StereoSignal in(2048);
                for (size_t i = 512; i < 1024; ++i)
                    in.left[i] = in.right[i] = 0.3f;
                for (size_t i = 1024; i < 1536; ++i)
                    in.left[i] = (i % 2 == 0) ? 50.0f : -50.0f;
                const StereoSignal out = rig.run(in);
                for (size_t i = 0; i < out.frames(); ++i)
                    ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]))
                        << "curve " << curve << " adaa " << adaa << " release " << release << " at " << i;
            }
    for (const int curve : {0, 1, 2}) {
        float state = 0.0f;
        // The gain is output over input, which is 0/0 at an input of 0, so the curve's slope there
        // has to stand in for it.
        EXPECT_FLOAT_EQ(1.0f / SoftClipper::curveScaleOf(curve), SoftClipper::curveGain(curve, 0.0f));
        EXPECT_TRUE(std::isfinite(SoftClipper::antiAliasedGain(curve, 0.0f, state)));
        // Here and in the next pair, input and state have opposite signs and nearly equal size, so
        // their sum almost vanishes.
        state = -1e-30f;
        EXPECT_TRUE(std::isfinite(SoftClipper::antiAliasedGain(curve, 1e-30f + 2e-38f, state)));
        state = 0.5f;
        EXPECT_TRUE(std::isfinite(SoftClipper::antiAliasedGain(curve, -0.5f + 1e-7f, state)));
    }
    // Tanh is flat at 1 here, so the gain is 1/45, about 0.022. Its antiderivative is log cosh,
    // and cosh(90) exceeds the range of a float, so a direct evaluation would overflow.
    float state = 90.0f;
    EXPECT_NEAR(1.0f / 45.0f, SoftClipper::antiAliasedGain(SoftClipper::kTanh, 45.0f, state), 1e-3f);
}

TEST(SoftClipperUtility, MixBlendsDryAndWet) {
    // The mix is no plain crossfade: at 0.5 both parts are at full level. An input of 0.9 then
    // gives 0.9 + 0.947, so the sum may pass 1.
    const struct {
        float mix;
        float dry;
        float wet;
    } cases[] = {{0.0f, 1.0f, 0.0f}, {0.5f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f}};
    for (const auto& c : cases) {
        LibraryEffectRig<SoftClipper> rig;
        rig.set(SoftClipper::kMix, c.mix);
        rig.prepare();
        const StereoSignal in = ramp(512, -0.9f, 0.9f);
        const StereoSignal out = rig.run(in);
        for (size_t i = 0; i < in.frames(); ++i)
            ASSERT_NEAR(c.dry * in.left[i] + c.wet * std::tanh(2.0f * in.left[i]), out.left[i], 1e-5f) << c.mix;
    }
}

// Parabolic at 50 % drive has a small-signal gain of 2 and shapes 1.0 to 1.5: the limiter
// takes it to full scale at once and then recovers along a 1.25 Hz one-pole.
TEST(SoftClipperUtility, LimiterCatchesPeaksAndRecovers) {
    LibraryEffectRig<SoftClipper> rig;
    rig.set(SoftClipper::kCurve, 1.0f);
    rig.set(SoftClipper::kDrive, drivePercent(50.0));
    rig.prepare();
    StereoSignal in(8192);
    in.left[100] = in.right[100] = 1.0f;
    for (size_t i = 101; i < in.frames(); ++i)
        in.left[i] = in.right[i] = 0.1f;
    const StereoSignal out = rig.run(in);
    const float recovery = rig.effect.getLimiterRecovery();
    EXPECT_NEAR(1.0f, out.left[100], 1e-3f);
    // Drive scales 0.1 to 0.05, the parabola gives 0.0975, and dividing by the drive gives 0.195.
    const float shaped = (2.0f * 0.05f - 0.05f * 0.05f) / 0.5f;
    // Starts one recovery step after the peak, and the loop adds another before comparing, so
    // sample 101 is two steps above 1/1.5.
    float expectedGain = 1.0f / 1.5f + (1.0f - 1.0f / 1.5f) * recovery;
    for (size_t i = 101; i < in.frames(); ++i) {
        expectedGain += (1.0f - expectedGain) * recovery;
        ASSERT_NEAR(shaped * expectedGain, out.left[i], 1e-5f) << i;
    }
    EXPECT_NEAR(onePoleCoefficient(1.25f / 44100.0f), recovery, 1e-9f);
}

TEST(SoftClipperUtility, MeterReadsHalveThePeaks) {
    LibraryEffectRig<SoftClipper> rig;
    rig.run(StereoSignal::sine(2048, 300.0, 0.5f, 44100.0));
    int64_t size = 0;
    // A read of a peak meter halves it, so each call counts and the first value is kept. The
    // result is dereferenced, so the id must be one that the effect knows.
    const auto read = [&](const char(&id)[5]) {
        return *static_cast<const float*>(rig.effect.getProperty(static_cast<uint64_t>(fourCharCode(id)), size));
    };
    // A peak of 0.5 is −6.02 dB and reads 0.9398.
    const float first = read("imtl");
    EXPECT_NEAR(1.0f - 0.0602f, first, 1e-3f);
    EXPECT_NEAR(first - 0.0602f, read("imtl"), 1e-3f);
    EXPECT_LE(read("rmet"), 0.0f);
    EXPECT_EQ(nullptr, rig.effect.getProperty(static_cast<uint64_t>(fourCharCode("envF")), size));
    EXPECT_EQ(0, size);
}

} // namespace ZORV_TEST_FILE
