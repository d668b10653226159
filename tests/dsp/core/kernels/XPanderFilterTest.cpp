// The twelve-mode filter's core: the one-pole gains of the three approximations and the three
// saturators at tabled points, the saturators' symmetry, the zero-frequency gain of every mode
// in every bounded variant, self-oscillation at the cutoff (and its decay below the threshold),
// and the stereo pair computing what one channel computes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/core/kernels/XPanderFilter.h"
#include "dsp/core/kernels/XPanderSaturators.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {
namespace {

using namespace Halvern::Dsp;

// The mode table's rows (the module holds the same table).
const XPanderWeights kModes[12] = {
    {{0, 1, 0, 0, 0, 1.0f}},      {{0, 0, 1, 0, 0, 1.0f}},     {{0, 0, 0, 1, 0, 1.0f}},
    {{0, 0, 0, 0, 1, 1.0f}},      {{0, -1, 1, 0, 0, 1.0f}},    {{0, 0, 1, -2, 1, 1.0f}},
    {{1, -1, 0, 0, 0, 0.6666f}},  {{1, -2, 1, 0, 0, 0.6666f}}, {{1, -3, 3, -1, 0, 0.6666f}},
    {{1, -4, 6, -4, 1, 0.6666f}}, {{1, -2, 2, 0, 0, 0.6666f}}, {{1, -4, 12, -16, 8, 0.6666f}},
};
// Zero-frequency gain per mode: LP 1, BP and HP 0, notch and phaser 0.6666 x 1.5 x 0.6666667.
const float kDcGain[12] = {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0.6666f, 0.6666f};

// Only the coefficient G is read and no sample is processed, so the state needs no clear(). The
// argument w is the cutoff divided by the outer sample rate.
template <int OS, int A>
float onePoleGain(float w) {
    XPanderFilter<OS, A, 0, float> f;
    f.setCoefficients(0.0f, w);
    return f.G;
}

TEST(XPanderFilterCore, OnePoleGainsOfTheThreeApproximations) {
    struct Row {
        float w;
        int os;
        float g0, g1, g2;
    };
    // The values lie near g / (1 + g) with g = tan(pi w / os). For w 0.2 at 2x, g is 0.32492 and
    // the gain 0.245237, which approximations 0 and 2 give to six places while approximation 1
    // gives 0.246401.
    const Row rows[] = {
        {0.05f, 2, 0.072960f, 0.072981f, 0.072960f}, {0.2f, 2, 0.245237f, 0.246401f, 0.245237f},
        {0.49f, 2, 0.492099f, 0.506859f, 0.492145f}, {0.05f, 4, 0.037805f, 0.037808f, 0.037805f},
        {0.2f, 4, 0.136729f, 0.136890f, 0.136729f},  {0.49f, 4, 0.288277f, 0.290340f, 0.288277f},
    };
    for (const Row& r : rows) {
        // The oversampling factor is a template argument, so a row's run-time value has to choose
        // between two instantiations. The parentheses around each conditional below keep the
        // commas of the template arguments from splitting the macro's arguments.
        const bool two = r.os == 2;
        EXPECT_NEAR((two ? onePoleGain<2, 0>(r.w) : onePoleGain<4, 0>(r.w)), r.g0, 1e-6) << r.w << " " << r.os;
        EXPECT_NEAR((two ? onePoleGain<2, 1>(r.w) : onePoleGain<4, 1>(r.w)), r.g1, 1e-6) << r.w << " " << r.os;
        EXPECT_NEAR((two ? onePoleGain<2, 2>(r.w) : onePoleGain<4, 2>(r.w)), r.g2, 1e-6) << r.w << " " << r.os;
    }
    XPanderFilter<2, 0, 0, float> f;
    // Full resonance gives the feedback k = 5.1, and l is the factor 1 / (1 + k G^4) that solves
    // the four-pole loop within the same sample. With G = 0.245237 it is about 0.98189.
    f.setCoefficients(1.0f, 0.2f);
    EXPECT_FLOAT_EQ(f.k, 5.1f);
    EXPECT_FLOAT_EQ(f.l, 1.0f / (5.1f * std::pow(f.G, 4.0f) + 1.0f));
}

TEST(XPanderFilterCore, SaturatorsAtTabledPointsAndOdd) {
    struct Row {
        float u, t7, p, fold;
    };
    // T7 and P follow tanh closely at small arguments (tanh(1) = 0.761594) but are not strictly
    // limited to 1: T7 gives 1.001169 at 7. The fold is not monotonic: it reaches 1 at 3.5,
    // returns to 0 at 7 and rises again.
    const Row rows[] = {
        {0.5f, 0.462117f, 0.462117f, 0.460225f}, {1.0f, 0.761594f, 0.761598f, 0.739692f},
        {2.0f, 0.964028f, 0.964132f, 0.966264f}, {3.5f, 0.998182f, 0.998525f, 1.000000f},
        {7.0f, 1.001169f, 0.997208f, 0.000000f}, {10.0f, 1.009173f, 0.981778f, 1.099543f},
    };
    for (const Row& r : rows) {
        EXPECT_NEAR(xpanderT7(r.u), r.t7, 1e-6) << r.u;
        EXPECT_NEAR(xpanderP(r.u), r.p, 1e-6) << r.u;
        EXPECT_NEAR(xpanderFold(r.u), r.fold, 1e-6) << r.u;
    }
    // Runs far past the last tabled point. Equality is exact, so a NaN anywhere fails as well.
    for (float u = 0.0f; u < 40.0f; u += 0.0371f) {
        ASSERT_EQ(xpanderT7(-u), -xpanderT7(u)) << u;
        ASSERT_EQ(xpanderP(-u), -xpanderP(u)) << u;
        ASSERT_EQ(xpanderFold(-u), -xpanderFold(u)) << u;
    }
    // The pair computes each lane as the float form does.
    const VSimd<float, 2> pair = xpanderP(stereoFloat(0.3f, -5.0f));
    EXPECT_EQ(pair[0], xpanderP(0.3f));
    EXPECT_EQ(pair[1], xpanderP(-5.0f));
}

// A constant 1e-3 for one second at 44.1 kHz, cutoff 1 kHz: the last output over the input.
template <int OS, int A, int D>
void expectDcGains() {
    // All three resonances must let the start-up transient die within the second. The small input
    // keeps the saturators close to linear, so the quotient is the linear gain, and the expected
    // gain does not depend on the resonance.
    for (float rez : {0.0f, 0.35f, 0.7f}) {
        for (int mode = 0; mode < 12; ++mode) {
            XPanderFilter<OS, A, D, float> f;
            f.clear();
            f.setCoefficients(rez, 1000.0f / 44100.0f);
            float y = 0.0f;
            for (int n = 0; n < 44100; ++n)
                y = f.process(1e-3f, kModes[mode]);
            EXPECT_NEAR(y / 1e-3f, kDcGain[mode], 1e-3)
                << "OS " << OS << " A " << A << " D " << D << " rez " << rez << " mode " << mode;
        }
    }
}

template <int OS, int A>
void expectDcGainsOfBoundedModels() {
    expectDcGains<OS, A, 0>();
    expectDcGains<OS, A, 1>();
}

// Six pairs, two values of D, three resonances and twelve modes make 432 runs of 44,100 samples
// each, so another value in any of these loops multiplies the running time.
TEST(XPanderFilterCore, EveryModePassesZeroFrequencyWithItsGainInEveryBoundedVariant) {
    expectDcGainsOfBoundedModels<2, 0>();
    expectDcGainsOfBoundedModels<2, 1>();
    expectDcGainsOfBoundedModels<2, 2>();
    expectDcGainsOfBoundedModels<4, 0>();
    expectDcGainsOfBoundedModels<4, 1>();
    expectDcGainsOfBoundedModels<4, 2>();
}

// The LP4 output after an impulse, 2x, approximation 0, T7, 44.1 kHz.
std::vector<float> ring(float hertz, float rez, int length) {
    // The impulse is what starts the oscillation: from a cleared state, silence would stay
    // silence.
    XPanderFilter<2, 0, 0, float> f;
    f.clear();
    f.setCoefficients(rez, hertz / 44100.0f);
    std::vector<float> out(static_cast<size_t>(length));
    for (int n = 0; n < length; ++n)
        out[static_cast<size_t>(n)] = f.process(n == 0 ? 1.0f : 0.0f, kModes[3]);
    return out;
}

// Largest magnitude in [from, to), which must lie inside x. An empty range gives 0.
float peak(const std::vector<float>& x, int from, int to) {
    float p = 0.0f;
    for (int n = from; n < to; ++n)
        p = std::max(p, std::fabs(x[static_cast<size_t>(n)]));
    return p;
}

// Hz from the rising zero crossings in [from, to) (interpolated between samples).
double crossingFrequency(const std::vector<float>& x, int from, int to) {
    // A negative value marks that no crossing was found yet; real crossing times are never
    // negative.
    double first = -1.0, last = -1.0;
    int count = 0;
    for (int n = from + 1; n < to; ++n) {
        const double a = x[static_cast<size_t>(n - 1)], b = x[static_cast<size_t>(n)];
        // With a strictly below zero, a sample exactly on zero counts once and a - b cannot be
        // zero. For a = -0.25 and b = 0.75 the crossing lies 0.25 of a sample after n - 1.
        if (a < 0.0 && b >= 0.0) {
            const double t = (n - 1) + a / (a - b);
            if (first < 0.0)
                first = t;
            last = t;
            ++count;
        }
    }
    // N crossings enclose N - 1 periods: three crossings spanning 88.2 samples give 2 x 44100 /
    // 88.2 = 1000 Hz. Fewer than two give 0, which fails the caller's ratio check.
    return count > 1 ? (count - 1) * 44100.0 / (last - first) : 0.0;
}

TEST(XPanderFilterCore, FullResonanceRingsAtTheCutoffAtASteadyLevel) {
    for (float hertz : {200.0f, 1000.0f, 5000.0f}) {
        // The first of the three seconds is left for settling. The next two must agree in level
        // within one percent, which rules out slow growth as well as slow decay.
        const std::vector<float> out = ring(hertz, 1.0f, 3 * 44100);
        EXPECT_NEAR(crossingFrequency(out, 44100, 3 * 44100) / hertz, 1.0, 1e-3) << hertz;
        const float second = peak(out, 44100, 2 * 44100);
        const float third = peak(out, 2 * 44100, 3 * 44100);
        EXPECT_GT(second, 0.05f) << hertz;
        EXPECT_LT(second, 1.0f) << hertz;
        EXPECT_NEAR(third / second, 1.0f, 0.01f) << hertz;
    }
    const std::vector<float> damped = ring(1000.0f, 0.7f, 44100);
    // Below the threshold, the last tenth of a second must peak under a thousandth of the first
    // tenth.
    EXPECT_LT(peak(damped, 44100 - 4410, 44100), 1e-3f * peak(damped, 0, 4410));
}

TEST(XPanderFilterCore, ThePairComputesBothChannelsAsOneChannelDoes) {
    XPanderFilter<4, 2, 1, float> left, right;
    XPanderFilter<4, 2, 1, VSimd<float, 2>> pair;
    left.clear();
    right.clear();
    pair.clear();
    // The pair has another type than the two float filters and cannot join this loop, so its
    // settings below must be kept equal by hand.
    for (auto* f : {&left, &right})
        f->setCoefficients(0.9f, 0.03f);
    pair.setCoefficients(0.9f, 0.03f);
    for (int n = 0; n < 2000; ++n) {
        // The channels get unlike signals, a sine of amplitude 2 and an impulse every 100 samples,
        // so swapped or mixed lanes would show. Mode 11 weights all five taps, so every stage
        // reaches the output.
        const float a = 2.0f * std::sin(0.01f * static_cast<float>(n));
        const float b = n % 100 == 0 ? 1.0f : 0.0f;
        const VSimd<float, 2> y = pair.process(stereoFloat(a, b), kModes[11]);
        ASSERT_EQ(y[0], left.process(a, kModes[11])) << n;
        ASSERT_EQ(y[1], right.process(b, kModes[11])) << n;
    }
}

TEST(XPanderFilterCore, DivergenceIsTheStateLeavingItsRange) {
    XPanderFilter<2, 0, 2, VSimd<float, 2>> f;
    f.clear();
    EXPECT_FALSE(f.diverged());
    // One lane out of range is enough, here the second. The next case puts a NaN in the first
    // lane, which a plain greater-than test would miss because comparisons with NaN are false.
    f.s3 = stereoFloat(0.0f, 2.0e4f);
    EXPECT_TRUE(f.diverged());
    f.s3 = stereoFloat(std::nanf(""), 0.0f);
    EXPECT_TRUE(f.diverged());
    // Clearing must bring a diverged filter, even one holding a NaN, back into range.
    f.clear();
    EXPECT_FALSE(f.diverged());
}

} // namespace
} // namespace ZORV_TEST_FILE
