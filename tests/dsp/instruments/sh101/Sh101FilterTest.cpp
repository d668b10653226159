// The monosynth filter kernel: the saturator, unity gain at DC, the crossfade, the two sine and
// cosine methods, the coefficients at and beyond half the sub-step rate, the two-lane instance
// against the one-lane one, and where the resonance starts to self-oscillate.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/core/kernels/VSimd.h"
#include "dsp/instruments/sh101/Sh101Filter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Vantor::Q6Z::SH101::Sh101Filter;
using Lanes = Halvern::Dsp::VSimd<float, 2>;
constexpr float kBias = 0.55f;
constexpr float kGain = 1.8181818f;

TEST(Sh101Kernel, SaturatorIsTheIdentityNearZeroAndBendsToItsLimit) {
    using K = Sh101Filter<float, 2, true>;
    EXPECT_NEAR(K::saturate(0.2f, kBias, kGain), 0.2f, 1e-6f);
    EXPECT_NEAR(K::saturate(0.45f, kBias, kGain), 0.45f, 1e-6f);
    EXPECT_NEAR(K::saturate(1.0f, kBias, kGain), 0.8625f, 1e-6f);
    EXPECT_NEAR(K::saturate(-1.0f, kBias, kGain), -0.8625f, 1e-6f);
    EXPECT_LT(K::saturate(0.7f, kBias, kGain), 0.7f);
}

template <int N, bool B>
void expectConstantPassesAtDc() {
    Sh101Filter<float, N, B> k;
    k.setCoefficients(0.01f, 0.0f);
    float lp1 = 0.0f, lp2 = 0.0f;
    for (int i = 0; i < 20000; ++i) {
        lp1 = k.process(0.3f, kBias, kGain, 0.0f);
        lp2 = k.process(0.3f, kBias, kGain, 1.0f);
    }
    EXPECT_NEAR(lp1, 0.3f, 1e-4f) << N << " " << B;
    EXPECT_NEAR(lp2, 0.3f, 1e-4f) << N << " " << B;
}

TEST(Sh101Kernel, WithoutResonanceAConstantSettlesToItselfAtBothOutputs) {
    expectConstantPassesAtDc<1, true>();
    expectConstantPassesAtDc<1, false>();
    expectConstantPassesAtDc<2, true>();
    expectConstantPassesAtDc<2, false>();
    expectConstantPassesAtDc<4, true>();
    expectConstantPassesAtDc<4, false>();
}

TEST(Sh101Kernel, MixCrossfadesTheTwoSections) {
    Sh101Filter<float, 2, true> a, b, c;
    for (auto* k : {&a, &b, &c})
        k->setCoefficients(0.05f, 0.3f);
    for (int i = 0; i < 200; ++i) {
        const float x = i % 50 < 25 ? 0.4f : -0.4f;
        // The same state in all three: the output mixes lp1 and lp2 of the last sub-step.
        const float y0 = a.process(x, kBias, kGain, 0.0f);
        const float y1 = b.process(x, kBias, kGain, 1.0f);
        const float yh = c.process(x, kBias, kGain, 0.5f);
        ASSERT_NEAR(yh, 0.5f * (y0 + y1), 1e-6f) << i;
    }
}

TEST(Sh101Kernel, CoefficientsAtZeroAndHalfAgreeAndHalfIsTheLimit) {
    Sh101Filter<float, 1, true> poly;
    Sh101Filter<float, 1, false> exact;
    // Exact at 0; at a half both land on the same values within the float rounding of their
    // cosines (6e-8 and -4e-8 in place of 0, a few units of the last place).
    for (float h : {0.0f, 0.5f}) {
        poly.setCoefficients(h, 0.4f);
        exact.setCoefficients(h, 0.4f);
        const float tolerance = h == 0.0f ? 0.0f : 5e-7f;
        EXPECT_NEAR(poly.g0, exact.g0, tolerance) << h;
        EXPECT_NEAR(poly.g1, exact.g1, tolerance) << h;
        EXPECT_NEAR(poly.g2, exact.g2, tolerance) << h;
    }
    poly.setCoefficients(0.2f, 0.4f);
    exact.setCoefficients(0.2f, 0.4f);
    EXPECT_NE(poly.g0, exact.g0);
    EXPECT_NEAR(poly.g0, exact.g0, 1e-3f);

    // At h' = 0.5: g0 0, g1 -1, g2 1; beyond it (N = 1 at a cutoff above half the rate) the
    // coefficients stay those of 0.5 and the output stays finite.
    for (float h : {0.5f, 0.7f, 3.0f}) {
        Sh101Filter<float, 1, true> k;
        k.setCoefficients(h, 0.828f);
        EXPECT_NEAR(k.g0, 0.0f, 1e-7f) << h;
        EXPECT_FLOAT_EQ(k.g1, -1.0f) << h;
        EXPECT_FLOAT_EQ(k.g2, 1.0f) << h;
        for (int i = 0; i < 44100; ++i) {
            const float y = k.process(i % 7 < 3 ? 0.9f : -0.9f, kBias, kGain, 0.5f);
            ASSERT_TRUE(std::isfinite(y)) << h << " " << i;
        }
    }
    Sh101Filter<float, 2, true> k;
    k.setCoefficients(std::nanf(""), 0.5f);
    EXPECT_EQ(k.g0, 0.0f);
}

TEST(Sh101Kernel, TwoLanesEqualTwoSingleLaneFilters) {
    Sh101Filter<Lanes, 2, true> both;
    Sh101Filter<float, 2, true> left, right;
    both.setCoefficients(0.03f, 0.7f);
    left.setCoefficients(0.03f, 0.7f);
    right.setCoefficients(0.03f, 0.7f);
    for (int i = 0; i < 2000; ++i) {
        const float l = std::sin(0.05f * float(i)), r = i % 40 < 20 ? 0.6f : -0.2f;
        Lanes x;
        x.set(0, l);
        x.set(1, r);
        const Lanes y = both.process(x, kBias, kGain, 0.3f);
        ASSERT_EQ(y[0], left.process(l, kBias, kGain, 0.3f)) << i;
        ASSERT_EQ(y[1], right.process(r, kBias, kGain, 0.3f)) << i;
    }
}

// The energy of the last half second of 4 s after a unit impulse (44.1 kHz).
template <int N>
double tailEnergy(float h, float r, std::vector<float>* keep = nullptr) {
    Sh101Filter<float, N, false> k;
    k.setCoefficients(h, r);
    double energy = 0.0;
    for (int i = 0; i < 4 * 44100; ++i) {
        const float y = k.process(i == 0 ? 1.0f : 0.0f, kBias, kGain, 0.0f);
        if (i >= 3 * 44100 + 22050) {
            energy += double(y) * y;
            if (keep != nullptr)
                keep->push_back(y);
        }
    }
    return energy;
}

TEST(Sh101Kernel, ResonanceSelfOscillatesAboveItsOnset) {
    // Low cutoffs: decay at 0.54, a lasting oscillation at 0.57, whatever N.
    EXPECT_LT(tailEnergy<1>(0.002f, 0.54f), 1e-6);
    EXPECT_LT(tailEnergy<2>(0.002f, 0.54f), 1e-6);
    EXPECT_LT(tailEnergy<4>(0.002f, 0.54f), 1e-6);
    EXPECT_GT(tailEnergy<1>(0.002f, 0.57f), 1.0);
    EXPECT_GT(tailEnergy<2>(0.002f, 0.57f), 1.0);
    EXPECT_GT(tailEnergy<4>(0.002f, 0.57f), 1.0);
    // At a fifth of the rate the onset rises, the more the fewer sub-steps.
    EXPECT_LT(tailEnergy<4>(0.2f, 0.58f), 1e-6);
    EXPECT_GT(tailEnergy<4>(0.2f, 0.62f), 1.0);
    EXPECT_LT(tailEnergy<2>(0.2f, 0.62f), 1e-6);
    EXPECT_GT(tailEnergy<2>(0.2f, 0.66f), 1.0);
    EXPECT_LT(tailEnergy<1>(0.2f, 0.72f), 1e-6);
    EXPECT_GT(tailEnergy<1>(0.2f, 0.76f), 1.0);
}

TEST(Sh101Kernel, TopResonanceRingsBelowTheCutoffAtASteadyLevel) {
    // 640 Hz at 44.1 kHz, r = 0.828, N = 2, the two-pole output: count zero crossings of the tail.
    std::vector<float> tail;
    tailEnergy<2>(640.0f / 44100.0f, 0.828f, &tail);
    int crossings = 0;
    for (size_t i = 1; i < tail.size(); ++i)
        crossings += (tail[i - 1] < 0.0f) != (tail[i] < 0.0f) ? 1 : 0;
    const double hz = crossings / 2.0 / 0.5;
    EXPECT_NEAR(hz, 536.0, 12.0);
    double first = 0.0, second = 0.0;
    for (size_t i = 0; i < tail.size(); ++i)
        (i < tail.size() / 2 ? first : second) += double(tail[i]) * tail[i];
    EXPECT_NEAR(first / second, 1.0, 0.05);
}

} // namespace

} // namespace ZORV_TEST_FILE
