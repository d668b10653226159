// The dual state-variable filter kernel: the saturation, the polynomial sine and cosine, the
// equivalence of sub-steps, bounded first integrators (also with the rate compensation),
// linear behaviour on small signals and the limited cutoff per sub-step.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "dsp/core/kernels/DualSvfWithFeedback.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

template <int N, bool approx>
using Svf = Halvern::Dsp::DualSvfWithFeedback<float, N, approx>;
using Svf1 = Svf<1, true>;

TEST(DualSvfKernel, SaturationAndPolynomialSineCosine) {
    struct Case {
        float in, out;
    };
    for (const Case& c : {Case{0.75f, 0.75f}, Case{1.0f, 0.9375f}, Case{1.25f, 1.0f}, Case{-2.0f, -1.0f},
                          Case{0.3f, 0.3f}, Case{-1.0f, -0.9375f}})
        EXPECT_NEAR(Svf1::saturateState(c.in), c.out, 1e-6f) << c.in;
    float s = 0.0f, c = 0.0f;
    Svf<1, true>::sineCosine(0.25f, s, c);
    EXPECT_NEAR(s, 0.70741147f, 1e-6f);
    EXPECT_NEAR(c, 0.70976222f, 1e-6f);
    Svf<1, true>::sineCosine(0.5f, s, c);
    EXPECT_NEAR(s, 1.0f, 1e-6f);
    EXPECT_NEAR(c, 0.0f, 1e-6f);
    Svf<1, false>::sineCosine(0.25f, s, c);
    EXPECT_NEAR(s, 0.70710678f, 1e-6f);
}

// The sub-steps run on the input sample held: one double step is two single steps at half the
// cutoff, each fed the same sample, at every sample and in the state it leaves.
TEST(DualSvfKernel, OneDoubleStepEqualsTwoSingleStepsAtHalfTheCutoff) {
    Svf<2, true> twice;
    Svf<1, true> once;
    twice.setCoefficients(0.3f, 0.6f);
    once.setCoefficients(0.15f, 0.6f);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-1.5f, 1.5f);
    for (int n = 0; n < 1000; ++n) {
        const float x = noise(random);
        const float a = twice.processSample<Svf<2, true>::bandPass, false>(x, 1);
        once.processSample<Svf<1, true>::bandPass, false>(x, 1);
        const float b = once.processSample<Svf<1, true>::bandPass, false>(x, 1);
        ASSERT_EQ(a, b) << n;
    }
    EXPECT_EQ(twice.ic1A[1], once.ic1A[1]);
    EXPECT_EQ(twice.ic2B[1], once.ic2B[1]);
    EXPECT_EQ(twice.feedback[1], once.feedback[1]);
}

TEST(DualSvfKernel, FirstIntegratorsStayBoundedAndSmallSignalsAreLinear) {
    Svf<4, false> loud;
    loud.setCoefficients(0.05f, 0.0f);  // full resonance
    for (int n = 0; n < 20000; ++n) {
        const float x = (n / 40) % 2 == 0 ? 8.0f : -8.0f;
        loud.processSample<Svf<4, false>::lowPass, false>(x, 0);
        ASSERT_LE(std::fabs(loud.ic1A[0]), 1.0f);
        ASSERT_LE(std::fabs(loud.ic1B[0]), 1.0f);
    }
    // Above 44.1 kHz the states keep a share of what the saturation takes, up to its knee only:
    // they stay within 1.25 (keeping a share of everything past it let a strong resonance grow
    // through them to infinity).
    for (float rate : {48000.0f, 96000.0f, 192000.0f}) {
        Svf<1, true> driven;
        driven.setRateCompensation(rate);
        driven.setCoefficients(0.12f, 0.0f);
        for (int n = 0; n < 20000; ++n) {
            const float x = (n / 40) % 2 == 0 ? 8.0f : -8.0f;
            const float y = driven.processSample<Svf<1, true>::highPass, false>(x, 0);
            ASSERT_TRUE(std::isfinite(y)) << rate << " " << n;
            ASSERT_LE(std::fabs(driven.ic1A[0]), 1.25f) << rate << " " << n;
            ASSERT_LE(std::fabs(driven.ic1B[0]), 1.25f) << rate << " " << n;
        }
    }
    // Zero stays exactly zero; k = 2: a constant passes the low-pass and vanishes in the
    // high-pass, at both slopes.
    Svf<2, true> quiet;
    quiet.setCoefficients(0.02f, 2.0f);
    for (int n = 0; n < 100; ++n)
        ASSERT_EQ((quiet.processSample<Svf<2, true>::lowPass, false>(0.0f, 0)), 0.0f);
    float lp12 = 0, lp24 = 0, hp12 = 0, hp24 = 0;
    Svf<2, true> a = quiet, b = quiet, c = quiet, d = quiet;
    for (int n = 0; n < 20000; ++n) {
        lp12 = a.processSample<Svf<2, true>::lowPass, true>(0.2f, 0);
        lp24 = b.processSample<Svf<2, true>::lowPass, false>(0.2f, 0);
        hp12 = c.processSample<Svf<2, true>::highPass, true>(0.2f, 0);
        hp24 = d.processSample<Svf<2, true>::highPass, false>(0.2f, 0);
    }
    EXPECT_NEAR(lp12, 0.2f, 1e-5f);
    EXPECT_NEAR(lp24, 0.2f, 1e-5f);
    EXPECT_NEAR(hp12, 0.0f, 1e-5f);
    EXPECT_NEAR(hp24, 0.0f, 1e-5f);
}

TEST(DualSvfKernel, CutoffAboveHalfTheSubStepRateStaysFinite) {
    // Without the limit, d' from 0.5 on (0.5 to 0.57 is the top of the Cutoff range at one
    // sub-step and 44.1 kHz) turns the sub-step's tangent negative and the state runs away.
    for (float d : {0.5f, 0.57f, 0.75f, 1.0f, 3.0f}) {
        Svf<1, true> f;
        f.setCoefficients(d, 2.0f);
        Svf<1, true> limited;
        limited.setCoefficients(0.49f, 2.0f);
        EXPECT_EQ(f.g0, limited.g0) << d;
        EXPECT_EQ(f.g1, limited.g1) << d;
        for (int n = 0; n < 4096; ++n) {
            const float y = f.processSample<Svf<1, true>::lowPass, false>(n % 2 == 0 ? 1.0f : -1.0f, 0);
            ASSERT_TRUE(std::isfinite(y)) << d << " " << n;
        }
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
