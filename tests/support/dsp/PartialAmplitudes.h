#pragma once
// Partials of a steady tone, measured with a Hann-windowed FFT (FFTW, single precision):
// - partialAmplitudes: the peak magnitude within ±2 bins of n·f0 for n = 1..count, each relative
//   to the window's gain, so a sine of amplitude a reads a;
// - partialFrequencies: where the strongest peak within n·f0·(1 ± spread) lies (parabolic
//   interpolation between bins), for n = 1..count: a stretched or dispersed tone shows it.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zorv::test {

// The magnitude spectrum (bins 0..n/2) of the Hann-windowed samples, and the window's sum.
inline std::vector<double> hannSpectrum(const std::vector<float>& samples, double* windowSum) {
    const int n = static_cast<int>(samples.size());
    float* in = fftwf_alloc_real(static_cast<size_t>(n));
    fftwf_complex* spectrum = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, spectrum, FFTW_ESTIMATE);
    constexpr double kPi = 3.14159265358979323846;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / n);
        sum += w;
        in[i] = static_cast<float>(samples[static_cast<size_t>(i)] * w);
    }
    fftwf_execute(plan);
    std::vector<double> magnitude(static_cast<size_t>(n / 2 + 1));
    for (size_t b = 0; b < magnitude.size(); ++b)
        magnitude[b] = std::hypot(static_cast<double>(spectrum[b][0]), static_cast<double>(spectrum[b][1]));
    fftwf_destroy_plan(plan);
    fftwf_free(spectrum);
    fftwf_free(in);
    if (windowSum != nullptr)
        *windowSum = sum;
    return magnitude;
}

inline std::vector<double> partialAmplitudes(const std::vector<float>& samples, double f0, double rate, int count) {
    const int n = static_cast<int>(samples.size());
    std::vector<double> out(static_cast<size_t>(count), 0.0);
    if (n < 16 || f0 <= 0.0)
        return out;
    double windowSum = 1.0;
    const std::vector<double> magnitude = hannSpectrum(samples, &windowSum);
    for (int h = 1; h <= count; ++h) {
        const int centre = static_cast<int>(std::lround(h * f0 * n / rate));
        double best = 0.0;
        for (int b = std::max(0, centre - 2); b <= std::min(n / 2, centre + 2); ++b)
            best = std::max(best, magnitude[static_cast<size_t>(b)]);
        out[static_cast<size_t>(h - 1)] = 2.0 * best / windowSum;
    }
    return out;
}

inline std::vector<double> partialFrequencies(const std::vector<float>& samples, double f0, double rate, int count,
                                              double spread) {
    const int n = static_cast<int>(samples.size());
    std::vector<double> out(static_cast<size_t>(count), 0.0);
    if (n < 16 || f0 <= 0.0)
        return out;
    const std::vector<double> magnitude = hannSpectrum(samples, nullptr);
    for (int h = 1; h <= count; ++h) {
        const int lo = std::max(1, static_cast<int>(h * f0 * (1.0 - spread) * n / rate));
        const int hi = std::min(n / 2 - 1, static_cast<int>(h * f0 * (1.0 + spread) * n / rate) + 1);
        int best = lo;
        for (int b = lo; b <= hi; ++b)
            if (magnitude[static_cast<size_t>(b)] > magnitude[static_cast<size_t>(best)])
                best = b;
        const double a = magnitude[static_cast<size_t>(best - 1)], m = magnitude[static_cast<size_t>(best)],
                     c = magnitude[static_cast<size_t>(best + 1)];
        const double denominator = a - 2.0 * m + c;
        const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
        out[static_cast<size_t>(h - 1)] = (best + shift) * rate / n;
    }
    return out;
}

} // namespace zorv::test
