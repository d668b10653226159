#pragma once
// Vantor::Q6Z::Drum drum sine table: 10000 floats, one cycle of an inverted, slightly skewed
// sine (0 at entry 0, −1 at 2500, 0 at 5000, +1 at 7500; entry 10000 − i = −entry i; entry 1000
// = −0.5968460, a little outside the sine, entry 4000 = −0.5734400, a little inside), read at a
// phase in cycles with linear interpolation; and the drum peak table, a narrow-peaked cycle of
// the same size, symmetry and reading rule (0 at 0, −0.3713 at 1250, −1 at 2500, −0.3313 at
// 3750, 0 at 5000, and the negatives on the second half).
//
// Threading: built once while the program loads, before any processing; read-only afterwards
// from any thread. Reading allocates nothing and takes no lock.

#include <cstdint>

namespace Vantor::Q6Z::Drum {

inline constexpr int kDrumSineEntries = 10000;

namespace detail {
// The two cycles' values (filled while the program loads; read through the functions below),
// each followed by a copy of its first value, so that an entry and the next one (wrapping at the
// end) can be read as a pair.
extern float drumSineValues[kDrumSineEntries + 1];
extern float drumPeakValues[kDrumSineEntries + 1];
// The general reading of a cycle: any phase (floor modulo 10000, 0 when too large to index).
float readDrumCycleAnywhere(const float* table, float phase) noexcept;

// Inline, as the drum layers call it several times a sample: where (p + 10) × 10000 lies in
// 0..2^23 the truncation is the floor and the modulo fits 32 bits, so the same two entries and
// the same fraction as the general reading come at a fraction of its cost.
inline float readDrumCycle(const float* table, float phase) noexcept {
    const float x = (phase + 10.0f) * static_cast<float>(kDrumSineEntries);
    if (x >= 0.0f && x < 8388608.0f) {
        const auto n = static_cast<uint32_t>(x);
        const float f = x - static_cast<float>(n);
        const uint32_t i = n % static_cast<uint32_t>(kDrumSineEntries);
        const uint32_t j = i + 1u < static_cast<uint32_t>(kDrumSineEntries) ? i + 1u : 0u;
        return table[i] * (1.0f - f) + table[j] * f;
    }
    return readDrumCycleAnywhere(table, phase);
}
} // namespace detail

const float* drumSineTable() noexcept;
// The table at phase p (cycles): index (p + 10) × 10000, interpolated between floor and
// floor + 1, both taken by floor modulo 10000 so any finite phase reads inside the table; a
// phase too large to index (or not finite) reads 0.
inline float drumSine(float phase) noexcept {
    return detail::readDrumCycle(detail::drumSineValues, phase);
}
const float* drumPeakTable() noexcept;
inline float drumPeak(float phase) noexcept {
    return detail::readDrumCycle(detail::drumPeakValues, phase);
}

} // namespace Vantor::Q6Z::Drum
