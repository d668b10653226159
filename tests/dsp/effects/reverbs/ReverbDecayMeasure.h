#pragma once
// Test helper for the reverb kernels: the decay rate of a tail in dB per second (a least-squares
// line through the energies of 10 ms windows).
#include <cmath>
#include <vector>

namespace zorv::test::reverb {

// The fall of `signal` between `from` and `to` seconds, in dB per second (positive: decaying).
inline double decayDbPerSecond(const std::vector<float>& signal, double rate, double from, double to) {
    const auto window = static_cast<size_t>(0.01 * rate);
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    int n = 0;
    for (auto start = static_cast<size_t>(from * rate);
         start + window <= static_cast<size_t>(to * rate) && start + window <= signal.size(); start += window) {
        double energy = 1e-30;
        for (size_t i = start; i < start + window; ++i)
            energy += static_cast<double>(signal[i]) * signal[i];
        const double t = static_cast<double>(start) / rate;
        const double db = 10.0 * std::log10(energy / static_cast<double>(window));
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++n;
    }
    if (n < 2)
        return 0.0;
    return -(n * sxy - sx * sy) / (n * sxx - sx * sx);
}

} // namespace zorv::test::reverb
