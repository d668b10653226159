#include "dsp/core/helpers/ComplexFft.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <fftw3.h>
#include <gtest/gtest.h>
#include <random>
#include <vector>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

std::vector<float> randomSignal(int N, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> data(2 * static_cast<size_t>(N));
    for (float& v : data)
        v = dist(gen);
    return data;
}

std::vector<float> fftwTransform(const std::vector<float>& input, int N, int sign) {
    std::vector<float> out(input.size());
    std::vector<float> in = input;
    fftwf_plan plan = fftwf_plan_dft_1d(N, reinterpret_cast<fftwf_complex*>(in.data()),
                                        reinterpret_cast<fftwf_complex*>(out.data()), sign, FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    return out;
}

float largestMagnitude(const std::vector<float>& v) {
    float m = 0.0f;
    for (const float x : v)
        m = std::max(m, std::fabs(x));
    return m;
}

} // namespace

// Both directions against FFTW, and forward then inverse gives N × the input.
TEST(ComplexFftTest, MatchesFftwAndRoundTrips) {
    for (int N = 2; N <= 8192; N *= 2) {
        const auto input = randomSignal(N, static_cast<unsigned>(N));
        for (const bool inverse : {false, true}) {
            auto ours = input;
            complexFft(ours.data(), N, inverse);
            const auto reference = fftwTransform(input, N, inverse ? FFTW_BACKWARD : FFTW_FORWARD);
            const float tolerance = 2e-6f * static_cast<float>(std::log2(N) + 1) * largestMagnitude(reference);
            for (size_t i = 0; i < ours.size(); ++i)
                ASSERT_NEAR(reference[i], ours[i], tolerance) << "N " << N << (inverse ? " inverse" : " forward") << " at " << i;
        }
        auto roundTrip = input;
        complexFft(roundTrip.data(), N, false);
        complexFft(roundTrip.data(), N, true);
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR(static_cast<float>(N) * input[i], roundTrip[i], 1e-5f * static_cast<float>(N)) << "N " << N;
    }
}

// The phase step on 8 points: float pairs starting at start + 1, overlapping by one float, each
// rotated from what the step before wrote; then the unscaled inverse transform. Hand-computed
// with the same rule in double precision.
TEST(ComplexFftTest, PhaseStepRotatesOverlappingPairsInOrder) {
    const int N = 8;
    std::vector<float> data = {1.0f, 0.0f, 0.0f, 1.0f, -1.0f, 0.0f, 0.5f, 0.5f,
                               0.0f, 0.0f, 2.0f, -1.0f, 0.0f, 0.25f, 1.0f, 1.0f};
    std::vector<float> offsets(N, 0.0f);
    offsets[2] = 1.0f;  // pair (data[2], data[3]) = (0, 1): 90° + 0.5 rad
    offsets[3] = -2.0f; // pair (data[3], data[4]), data[3] as just written
    offsets[6] = 4.0f;  // pair (data[6], data[7]) = (0.5, 0.5): 45° + 2 rad = 2.785..., within ±π
    const float scale = 0.5f;

    // Reference: the rule itself, step by step in double.
    std::vector<double> expected(data.begin(), data.end());
    for (int i = 2; i <= N - 1; ++i) {
        const double re = expected[static_cast<size_t>(i)], im = expected[static_cast<size_t>(i) + 1];
        const double m = std::hypot(re, im);
        double phi = (re == 0.0 && im == 0.0 ? 0.0 : std::atan2(im, re)) + offsets[static_cast<size_t>(i)] * scale;
        if (phi > M_PI)
            phi -= 2 * M_PI;
        if (phi < -M_PI)
            phi += 2 * M_PI;
        expected[static_cast<size_t>(i)] = m * std::cos(phi);
        expected[static_cast<size_t>(i) + 1] = m * std::sin(phi);
    }
    // The first touched pair by hand: (0, 1) at 90° rotated by 0.5 rad; its imaginary part is the
    // real part of the next pair, rotated again.
    EXPECT_NEAR(std::cos(M_PI / 2 + 0.5), expected[2], 1e-12);
    const double re3 = std::sin(M_PI / 2 + 0.5), im3 = -1.0;
    const double phi3 = std::atan2(im3, re3) - 1.0;
    EXPECT_NEAR(std::hypot(re3, im3) * std::cos(phi3), expected[3], 1e-12);
    // Floats up to the start index and above N stay.
    EXPECT_EQ(data[0], expected[0]);
    EXPECT_EQ(data[1], expected[1]);
    EXPECT_EQ(data[9], expected[9]);
    // Inverse DFT of the stepped values in double.
    std::vector<std::complex<double>> spectrum(N);
    for (int k = 0; k < N; ++k)
        spectrum[static_cast<size_t>(k)] = {expected[2 * static_cast<size_t>(k)], expected[2 * static_cast<size_t>(k) + 1]};
    auto ours = data;
    complexFft(ours.data(), N, true, offsets.data(), 1, scale);
    for (int n = 0; n < N; ++n) {
        std::complex<double> sum = 0.0;
        for (int k = 0; k < N; ++k)
            sum += spectrum[static_cast<size_t>(k)] * std::polar(1.0, 2.0 * M_PI * k * n / N);
        EXPECT_NEAR(sum.real(), ours[2 * static_cast<size_t>(n)], 1e-5);
        EXPECT_NEAR(sum.imag(), ours[2 * static_cast<size_t>(n) + 1], 1e-5);
    }
    // A scale of 0 (or no offsets) skips the step.
    auto plain = data;
    auto unscaled = data;
    complexFft(plain.data(), N, true);
    complexFft(unscaled.data(), N, true, offsets.data(), 1, 0.0f);
    EXPECT_EQ(plain, unscaled);
}

TEST(ComplexFftTest, PolarHelpers) {
    float m = -1.0f;
    EXPECT_EQ(0.0f, toPolar(&m, 0.0f, 0.0f));
    EXPECT_EQ(0.0f, m);
    EXPECT_FLOAT_EQ(static_cast<float>(-M_PI / 2), toPolar(&m, -1.0f, 0.0f));
    EXPECT_FLOAT_EQ(1.0f, m);
    const float cases[][2] = {{0.3f, 0.4f}, {-0.3f, 0.4f}, {-0.3f, -0.4f}, {0.3f, -0.4f}, {0.0f, 2.0f}};
    for (const auto& c : cases) {
        const float angle = toPolar(&m, c[1], c[0]);
        EXPECT_FLOAT_EQ(std::atan2(c[1], c[0]), angle);
        float im, re;
        fromPolar(&im, &re, angle, m);
        EXPECT_NEAR(c[0], re, 1e-6f);
        EXPECT_NEAR(c[1], im, 1e-6f);
    }
}

} // namespace ZORV_TEST_FILE
