/*
 * Checks the split-array FFT against FFTW and against results known in closed form. Local helpers
 * run both transforms on vectors and return a common pair of real and imaginary arrays, so that
 * errors can be measured relative to the reference's peak. The parameterised tests repeat the
 * comparison for power-of-two lengths with seeded noise, and the plain tests pin exact zeros,
 * degenerate sizes and rejected setups. The forward direction is unscaled, while the inverse
 * divides by n and then brings the largest real magnitude to 1, so inverse references have to be
 * rescaled before comparing.
 */
#include <gtest/gtest.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/core/kernels/Fft.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Halvern::Dsp::Fft;

namespace {

constexpr double kPi = 3.141592653589793;

// Real and imaginary parts sit in separate arrays, as Fft::transform takes them; FFTW's
// interleaved output is split into this form.
struct Spectrum {
    std::vector<float> re, im;
};

// FFTW's unnormalised transform of (re, im) as the reference.
Spectrum referenceTransform(const std::vector<float>& re, const std::vector<float>& im,
                            bool inverse) {
    const int n = static_cast<int>(re.size());
    std::vector<std::complex<float>> in(re.size()), out(re.size());
    // Filling the input before planning works because FFTW_ESTIMATE leaves the arrays untouched; a
    // measuring plan would overwrite them. An empty im stands for a purely real signal.
    for (size_t i = 0; i < re.size(); ++i)
        in[i] = {re[i], im.empty() ? 0.0f : im[i]};
    fftwf_plan plan = fftwf_plan_dft_1d(n, reinterpret_cast<fftwf_complex*>(in.data()),
                                        reinterpret_cast<fftwf_complex*>(out.data()),
                                        inverse ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    Spectrum result;
    for (const auto& value : out) {
        result.re.push_back(value.real());
        result.im.push_back(value.imag());
    }
    return result;
}

// A null im selects the real-input path; otherwise im must be as long as re. Both outputs are
// allocated at the input's length.
Spectrum transform(const std::vector<float>& re, const std::vector<float>* im, bool inverse) {
    Spectrum out{std::vector<float>(re.size()), std::vector<float>(re.size())};
    Fft::transform(Fft::forSize(static_cast<uint32_t>(re.size())), re.data(),
                   im ? im->data() : nullptr, out.re.data(), out.im.data(), inverse);
    return out;
}

// A fixed seed makes a failure repeatable. Callers add n to different offsets, so the real and
// imaginary signals differ and each size gets its own data.
std::vector<float> randomSignal(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

// The peak is a magnitude, so -0.8 outweighs 0.5; an empty or all-zero array gives 0, which
// callers must not divide by.
float peakOf(const std::vector<float>& v) {
    float peak = 0.0f;
    for (float x : v)
        peak = std::max(peak, std::fabs(x));
    return peak;
}

// Largest difference between two arrays, relative to the reference's peak (or 1 when it is 0).
double relativeError(const std::vector<float>& actual, const std::vector<float>& expected) {
    // The reference's length drives the loop, so actual must be at least as long.
    double worst = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::fabs(double(actual[i]) - double(expected[i])));
    const float peak = peakOf(expected);
    return worst / (peak > 0.0f ? peak : 1.0);
}

// Float rounding grows with the number of stages.
double tolerance(size_t n) { return 5e-7 * (std::log2(double(n)) + 1.0); }

// The parameter is the transform length n; the fixture itself holds no state.
class FftSizes : public ::testing::TestWithParam<uint32_t> {};

} // namespace

// A setup is valid when its size equals 2^log2Size, with the empty size 0 also accepted. 12 is no
// power of two, and {16, 3} fails because 2^3 is 8.
TEST(Fft, SetupForSize) {
    EXPECT_EQ(Fft::forSize(1).log2Size, 0u);
    EXPECT_EQ(Fft::forSize(16).log2Size, 4u);
    EXPECT_EQ(Fft::forSize(4096).log2Size, 12u);
    EXPECT_TRUE(Fft::forSize(0).isValid());
    EXPECT_TRUE(Fft::forSize(2048).isValid());
    EXPECT_FALSE(Fft::forSize(12).isValid());
    EXPECT_FALSE((Fft{16, 3}.isValid()));
}

TEST_P(FftSizes, ForwardMatchesReferenceOnRealAndComplexInput) {
    const uint32_t n = GetParam();
    const auto re = randomSignal(n, 11 + n);
    const auto im = randomSignal(n, 29 + n);

    // Real-only input is tested apart from complex input because it goes in as a null pointer; the
    // reference gets explicit zeros instead. At n = 4096 the allowed error is 13 x 5e-7 = 6.5e-6.
    const auto realOnly = transform(re, nullptr, false);
    const auto realReference = referenceTransform(re, {}, false);
    EXPECT_LT(relativeError(realOnly.re, realReference.re), tolerance(n));
    EXPECT_LT(relativeError(realOnly.im, realReference.im), tolerance(n));

    const auto complex = transform(re, &im, false);
    const auto complexReference = referenceTransform(re, im, false);
    EXPECT_LT(relativeError(complex.re, complexReference.re), tolerance(n));
    EXPECT_LT(relativeError(complex.im, complexReference.im), tolerance(n));
}

TEST_P(FftSizes, InverseMatchesScaledReferenceWithRealPartAtPeakOne) {
    const uint32_t n = GetParam();
    const auto re = randomSignal(n, 3 + n);
    const auto im = randomSignal(n, 5 + n);

    const auto inverse = transform(re, &im, true);
    auto reference = referenceTransform(re, im, true);
    // The reference is unnormalised: the inverse divides by n, then brings the real part to a
    // peak of 1; the imaginary part only gets the 1/n.
    const float realPeak = peakOf(reference.re);
    // No division by n is needed here: (x / n) / (peak / n) is x / peak, so the peak scaling
    // cancels it.
    for (auto& x : reference.re)
        x /= realPeak;
    for (auto& x : reference.im)
        x /= float(n);

    EXPECT_LT(relativeError(inverse.re, reference.re), tolerance(n));
    EXPECT_NEAR(peakOf(inverse.re), 1.0f, 1e-6f);
    // The imaginary error is absolute, since after the 1/n its values can be far below 1; the
    // bound grows only when their peak exceeds 1.
    double imError = 0.0;
    for (size_t i = 0; i < n; ++i)
        imError = std::max(imError, std::fabs(double(inverse.im[i]) - reference.im[i]));
    EXPECT_LT(imError, tolerance(n) * std::max(1.0f, peakOf(reference.im)));
}

TEST_P(FftSizes, RoundTripRecoversInputAtPeakOne) {
    const uint32_t n = GetParam();
    auto signal = randomSignal(n, 101 + n);
    // For n = 1 the index n / 2 is 0, so the whole signal becomes the single sample -1.
    signal[n / 2] = -1.0f; // the input already peaks at 1, so the normalisation keeps its scale

    const auto spectrum = transform(signal, nullptr, false);
    const auto back = transform(spectrum.re, &spectrum.im, true);
    // The spectrum of a real signal is conjugate-symmetric, so the imaginary parts cancel on the
    // way back, up to rounding.
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_NEAR(back.re[i], signal[i], tolerance(n)) << "sample " << i;
        EXPECT_NEAR(back.im[i], 0.0f, tolerance(n)) << "sample " << i;
    }
}

// Every table size a wavetable definition builds (16 to 2048 samples, and down to 1 for
// shortened tables) and the filter display's 4096.
INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FftSizes,
                         ::testing::Values(1u, 2u, 4u, 8u, 16u, 32u, 64u, 128u, 256u, 512u, 1024u,
                                           2048u, 4096u, 8192u));

TEST(Fft, SizeOneCopiesForwardAndNormalisesInverse) {
    const float in[1] = {-0.25f};
    const float inIm[1] = {0.75f};
    // The nines show that both outputs are really written.
    float re[1] = {9.0f}, im[1] = {9.0f};
    Fft::transform(Fft::forSize(1), in, inIm, re, im, false);
    EXPECT_EQ(re[0], -0.25f);
    EXPECT_EQ(im[0], 0.75f);
    Fft::transform(Fft::forSize(1), in, inIm, re, im, true);
    EXPECT_FLOAT_EQ(re[0], -1.0f); // divided by 1, then brought to peak 1
    EXPECT_FLOAT_EQ(im[0], 0.75f); // the imaginary part is not normalised
}

TEST(Fft, ForwardOfImpulseIsFlat) {
    // At index 0 every twiddle factor is 1, so each bin receives exactly the impulse's value.
    std::vector<float> impulse(256, 0.0f);
    impulse[0] = 1.0f;
    const auto spectrum = transform(impulse, nullptr, false);
    for (size_t k = 0; k < impulse.size(); ++k) {
        EXPECT_FLOAT_EQ(spectrum.re[k], 1.0f) << "bin " << k;
        EXPECT_EQ(spectrum.im[k], 0.0f) << "bin " << k;
    }
}

// Bins that are zero in exact arithmetic must come out exactly zero: the analysis scales levels
// by the strongest non-DC bin, so rounding noise there would blow a constant cycle's DC up.
TEST(Fft, ForwardOfConstantHasExactlyZeroBinsAboveDc) {
    // The DC bin is the plain sum: 64 samples of 0.25 give 16.
    for (const uint32_t n : {4u, 64u, 2048u}) {
        const std::vector<float> constant(n, 0.25f);
        const auto spectrum = transform(constant, nullptr, false);
        EXPECT_FLOAT_EQ(spectrum.re[0], 0.25f * float(n));
        EXPECT_EQ(spectrum.im[0], 0.0f);
        for (uint32_t k = 1; k < n; ++k) {
            ASSERT_EQ(spectrum.re[k], 0.0f) << n << " bin " << k;
            ASSERT_EQ(spectrum.im[k], 0.0f) << n << " bin " << k;
        }
    }
}

TEST(Fft, InverseOfFirstBinIsOneCosineCycleAtPeakOne) {
    // The real part must come out the same for any input level, because the peak scaling removes
    // it. Bin 1 has no mirror at bin 63, so the imaginary part is a sine of amplitude value / n: 3
    // / 64 = 0.046875 for the middle case.
    for (const float value : {0.001f, 3.0f, 1000.0f}) {
        const uint32_t n = 64;
        std::vector<float> re(n, 0.0f), im(n, 0.0f);
        re[1] = value;
        const auto wave = transform(re, &im, true);
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_NEAR(wave.re[i], std::cos(2.0 * kPi * i / n), 1e-6) << value << " @" << i;
            EXPECT_LE(std::fabs(wave.im[i]), value / n * (1.0f + 1e-6f)) << value << " @" << i;
        }
    }
}

// A real peak of 0 must skip the normalisation: 0 / 0 would give NaN, which fails these equality
// checks.
TEST(Fft, InverseOfZerosStaysZero) {
    std::vector<float> zeros(128, 0.0f);
    const auto out = transform(zeros, &zeros, true);
    for (size_t i = 0; i < zeros.size(); ++i) {
        EXPECT_EQ(out.re[i], 0.0f);
        EXPECT_EQ(out.im[i], 0.0f);
    }
}

TEST(Fft, SizeZeroLeavesOutputsAndInvalidSetupZeroFills) {
    const std::vector<float> in(16, 1.0f);
    std::vector<float> re(16, 7.0f), im(16, 7.0f);
    // A default setup has size 0, so nothing is written and the sevens survive.
    Fft::transform(Fft{}, in.data(), nullptr, re.data(), im.data(), false);
    EXPECT_EQ(re[0], 7.0f);
    EXPECT_EQ(im[15], 7.0f);

    // A log2Size too large for the size would scatter the bit-reversed copy past the end.
    Fft::transform(Fft{16, 6}, in.data(), nullptr, re.data(), im.data(), true);
    // The buffers still held sevens from the size-0 call, so zeros here prove the fill. The setup
    // claims 2^6 = 64 elements for a size of 16.
    EXPECT_TRUE(std::all_of(re.begin(), re.end(), [](float x) { return x == 0.0f; }));
    EXPECT_TRUE(std::all_of(im.begin(), im.end(), [](float x) { return x == 0.0f; }));

    // A setup made by forSize is rejected in the same way when the length is no power of two.
    std::vector<float> re12(12, 7.0f), im12(12, 7.0f), in12(12, 1.0f);
    Fft::transform(Fft::forSize(12), in12.data(), nullptr, re12.data(), im12.data(), false);
    EXPECT_TRUE(std::all_of(re12.begin(), re12.end(), [](float x) { return x == 0.0f; }));
}

} // namespace ZORV_TEST_FILE
