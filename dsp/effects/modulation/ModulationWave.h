#pragma once
// The modulation wave of the vibrato and the volume drift: one cycle of a polynomial,
// slightly skewed inverted sine in 10,000 entries, T[i] = (32/21) u (1 - u²)(2 - u²) with
// u = (i - 5000) / 5000 (0 at entry 0, -1 at 2500, 0 at 5000, +1 at 7500, extremes ±1.00046),
// read with linear interpolation at a phase of 0..1.
//
// Threading: the table is built once, on first use (modulationWaveTable, called from the users'
// constructors), and only read afterwards; any thread may read it.

namespace Vantor::Q6Z {

inline constexpr int kModulationWaveSize = 10000;

const float* modulationWaveTable() noexcept;

// T at phase p (0..1).
inline float modulationWave(const float* table, float p) noexcept {
    const float x = static_cast<float>(kModulationWaveSize) * p;
    auto i = static_cast<int>(x);
    const float f = x - static_cast<float>(i);
    i %= kModulationWaveSize;
    if (i < 0)
        i += kModulationWaveSize;
    const int j = i + 1 == kModulationWaveSize ? 0 : i + 1;
    return (1.0f - f) * table[i] + f * table[j];
}

} // namespace Vantor::Q6Z
