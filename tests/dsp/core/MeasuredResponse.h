#pragma once
// Test helpers: the frequency response of a linear kernel measured from its impulse response,
// by a DFT in double precision at any angle, and a reproducible noise signal.

#include <cmath>
#include <cstdint>
#include <complex>
#include <functional>
#include <vector>

namespace zorv::test {

// The first `length` samples of the response of `tick` (one input sample in, one out) to a unit
// impulse.
inline std::vector<double> impulseResponse(const std::function<float(float)>& tick, size_t length) {
    std::vector<double> h(length);
    for (size_t i = 0; i < length; ++i)
        h[i] = static_cast<double>(tick(i == 0 ? 1.0f : 0.0f));
    return h;
}

// Σ h[n] e^(−jωn): the response at the angle ω (radians per sample).
inline std::complex<double> responseAt(const std::vector<double>& h, double omega) {
    std::complex<double> sum = 0.0;
    const std::complex<double> step = std::polar(1.0, -omega);
    std::complex<double> rotor = 1.0;
    for (size_t n = 0; n < h.size(); ++n) {
        sum += h[n] * rotor;
        rotor *= step;
        if ((n & 1023u) == 1023u)
            rotor = std::polar(1.0, -omega * static_cast<double>(n + 1)); // keep the rotor on the circle
    }
    return sum;
}

// n samples of reproducible white noise in [−0.5, 0.5) (a fixed linear congruential sequence).
inline std::vector<float> whiteNoise(size_t n) {
    std::vector<float> v(n);
    uint32_t s = 12345u;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        x = static_cast<float>(s >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

inline double decibels(double magnitude) { return 20.0 * std::log10(magnitude); }

// The impulse response of one output of a kernel whose `tick` writes all its outputs into
// `kernel.outputs` (the virtual-analogue filter kernels).
template <typename Kernel>
std::vector<double> outputImpulseResponse(Kernel& kernel, int slot, size_t length = 1u << 14) {
    return impulseResponse(
        [&](float x) {
            kernel.tick(x);
            return kernel.outputs[slot];
        },
        length);
}

// The angle in radians per sample of a frequency at a sample rate.
inline double radiansPerSample(double hz, double rate) { return 6.283185307179586 * hz / rate; }

} // namespace zorv::test
