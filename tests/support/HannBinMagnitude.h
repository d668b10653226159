#pragma once
// The magnitude of one frequency in a block of samples: a single DFT bin under a Hann window,
// divided by the block's length. Enough to compare a tone's harmonics with each other (the
// second over the first says how far a sine or an odd-harmonic wave has been bent).
#include <cmath>
#include <vector>

namespace zorv::test {

inline double hannBinMagnitude(const std::vector<float>& samples, double frequency, double sampleRate) {
    constexpr double kPi = 3.14159265358979323846;
    double re = 0.0, im = 0.0;
    const auto n = static_cast<double>(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto t = static_cast<double>(i);
        const double window = 0.5 - 0.5 * std::cos(2.0 * kPi * t / n);
        const double phase = 2.0 * kPi * frequency * t / sampleRate;
        re += window * samples[i] * std::cos(phase);
        im += window * samples[i] * std::sin(phase);
    }
    return std::hypot(re, im) / n;
}

} // namespace zorv::test
