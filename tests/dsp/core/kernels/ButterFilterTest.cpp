// The biquad and Butterworth sections: the construction design, the limits of cutoff and
// resonance, the designed peak and its inverse cut, and rate changes.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "dsp/core/kernels/BiquadFilter.h"
#include "dsp/core/kernels/ButterFilter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Biquad = Halvern::Dsp::BiquadFilter<float, float>;
template <int N>
using Butter = Halvern::Dsp::ButterFilter<float, float, N>;

// The tolerance is absolute and shared by all five values. EXPECT rather than ASSERT lets one
// failing section report each coefficient that is off.
void expectCoefficients(const Biquad& s, float b0, float b1, float b2, float a1, float a2, float tolerance) {
    EXPECT_NEAR(s.b0, b0, tolerance);
    EXPECT_NEAR(s.b1, b1, tolerance);
    EXPECT_NEAR(s.b2, b2, tolerance);
    EXPECT_NEAR(s.a1, a1, tolerance);
    EXPECT_NEAR(s.a2, a2, tolerance);
}

// Evaluates the transfer function on the unit circle, with f in cycles per sample, so 1000 Hz at
// 48 kHz is 1000.0 / 48000.0. The leading denominator coefficient is taken as 1, and a1 and a2 are
// added here, which means the recursion subtracts them. Widening to double keeps rounding in this
// sum out of the result.
double magnitudeDb(const Biquad& s, double f) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * 3.141592653589793 * f);
    const std::complex<double> num = double(s.b0) + double(s.b1) * z1 + double(s.b2) * z1 * z1;
    const std::complex<double> den = 1.0 + double(s.a1) * z1 + double(s.a2) * z1 * z1;
    return 20.0 * std::log10(std::abs(num / den));
}

TEST(ButterSections, ConstructionIsTheFlatLowPassAtPointTwelve) {
    // No setter is called, so both sections must already hold the design when the constructor
    // returns.
    Butter<2> built;
    for (const Biquad& s : built.sections)
        expectCoefficients(s, 0.0913149f, 0.1826298f, 0.0913149f, -0.98240584f, 0.34766543f, 2e-6f);
    // The same design from c 0.12, r 0 with the exact sine; the polynomial sine is close.
    Butter<1> designed;
    // Stored directly as a wrong value that setParameters has to replace. If 0.12 were not stored,
    // the exact design computed further down would be for 0.3 and miss its tolerance.
    designed.normalisedCutoff = 0.3f;
    designed.setParameters(0.12f, 0.0f);
    expectCoefficients(designed.sections[0], 0.0913149f, 0.1826298f, 0.0913149f, -0.98240584f, 0.34766543f, 1e-3f);
    // Recomputes from the stored cutoff and resonance with the exact sine, which is why the
    // tolerance drops from 1e-3 to 2e-6.
    designed.computeCoefficients(false);
    expectCoefficients(designed.sections[0], 0.0913149f, 0.1826298f, 0.0913149f, -0.98240584f, 0.34766543f, 2e-6f);
    // At f = 0, z1 is 1, so the gain is the sum of the b values over 1 + a1 + a2: 0.3652596 /
    // 0.3652596, or 0 dB.
    EXPECT_NEAR(magnitudeDb(designed.sections[0], 0.0), 0.0, 1e-5);
}

TEST(ButterSections, CutoffAndResonanceAreLimited) {
    struct Case {
        float cutoff, resonance, sameCutoff, sameResonance;
    };
    // Each row pushes one parameter out of range and names the in-range value it must act like:
    // cutoff is held to 0.0001 to 0.49 and resonance to 0 to 1. For example, cutoff 0.8 has to
    // design the same filter as 0.49.
    for (const Case& c : {Case{0.0f, 0.3f, 0.0001f, 0.3f}, Case{-1.0f, 0.3f, 0.0001f, 0.3f}, Case{0.5f, 0.3f, 0.49f, 0.3f},
                          Case{0.8f, 0.3f, 0.49f, 0.3f}, Case{0.1f, 2.0f, 0.1f, 1.0f}, Case{0.1f, -1.0f, 0.1f, 0.0f}}) {
        for (bool hp : {false, true}) {
            Butter<2> a, b;
            a.highPass = b.highPass = hp;
            a.setParameters(c.cutoff, c.resonance);
            b.setParameters(c.sameCutoff, c.sameResonance);
            // Comparing the second section of one filter with the first of the other also checks
            // that both sections in a filter get the same design.
            expectCoefficients(a.sections[1], b.sections[0].b0, b.sections[0].b1, b.sections[0].b2, b.sections[0].a1,
                               b.sections[0].a2, 2e-6f);
        }
    }
    // The damping at full resonance depends on the number of sections and stays above zero for
    // both.
    EXPECT_NEAR(Butter<1>::damping(1.0f), 0.05f, 1e-6f);
    EXPECT_NEAR(Butter<2>::damping(1.0f), 0.2f, 1e-6f);
}

TEST(ButterSections, ExactAndPolynomialSinesAgreeAndRateChangesKeepTheCutoff) {
    Butter<1> a;
    a.normalisedCutoff = 0.05f;
    a.resonance = 0.4f;
    a.computeCoefficients(false);
    const float exactB0 = a.sections[0].b0;
    a.computeCoefficients(true);
    // The tolerance is relative here: the polynomial sine may move b0 by 1 percent of its exact
    // value.
    EXPECT_NEAR(a.sections[0].b0, exactB0, exactB0 * 0.01f);
    // A non-zero state is planted so that its clearing by setSampleRate can be seen. The cutoff is
    // kept as a fraction of the rate, so 0.05 now means 4800 Hz at 96 kHz.
    a.sections[0].state[0] = 1.0f;
    a.setSampleRate(96000.0f);
    EXPECT_EQ(a.sections[0].state[0], 0.0f);
    EXPECT_EQ(a.normalisedCutoff, 0.05f);
}

TEST(BiquadSection, PeakBoostMeasuresItsGainAndTheEqualCutUndoesIt) {
    // The two filters differ only in the sign of the gain. The poles of one must then fall on the
    // zeros of the other for the series to cancel.
    Biquad boost(48000.0f), cut(48000.0f);
    for (Biquad* s : {&boost, &cut}) {
        s->type = Biquad::peak;
        s->frequency = 1000.0f;
        s->q = 2.0f;
    }
    boost.gainDb = 6.0f;
    cut.gainDb = -6.0f;
    // The parameters are plain fields, so assigning them does not change the coefficients until
    // this call.
    boost.computeCoefficients();
    cut.computeCoefficients();
    EXPECT_NEAR(magnitudeDb(boost, 1000.0 / 48000.0), 6.0, 0.01);
    // Through both in series an impulse comes out unchanged.
    std::vector<float> out;
    for (int n = 0; n < 512; ++n) {
        const float x = n == 0 ? 1.0f : 0.0f;
        out.push_back(cut.processSample(boost.processSample(x, 0), 0));
    }
    EXPECT_NEAR(out[0], 1.0f, 1e-5f);
    // ASSERT stops at the first bad sample instead of reporting up to 511 of them.
    for (int n = 1; n < 512; ++n)
        ASSERT_NEAR(out[static_cast<size_t>(n)], 0.0f, 1e-5f) << n;

    // Gain 0 is unity; a type above 6 keeps the coefficients; a rate change limits the
    // frequency of a designed type.
    boost.gainDb = 0.0f;
    boost.computeCoefficients();
    EXPECT_NEAR(magnitudeDb(boost, 0.1), 0.0, 1e-4);
    // The type is left at its default, so the hand-written b0 has to survive both the compute call
    // and the rate change.
    Biquad plain;
    plain.b0 = 0.5f;
    plain.computeCoefficients();
    plain.setSampleRate(22050.0f);
    EXPECT_EQ(plain.b0, 0.5f);
    // 20000 Hz is above the limit for the new rate, 0.499 * 22050 = 11002.95 Hz, and the limited
    // value is written back to the field.
    boost.frequency = 20000.0f;
    boost.setSampleRate(22050.0f);
    EXPECT_NEAR(boost.frequency, 0.499f * 22050.0f, 0.01f);
}

} // namespace

} // namespace ZORV_TEST_FILE
