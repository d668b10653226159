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

namespace Vantor::Q6Z::Drum {

inline constexpr int kDrumSineEntries = 10000;

const float* drumSineTable() noexcept;
// The table at phase p (cycles): index (p + 10) × 10000, interpolated between floor and
// floor + 1, both taken by floor modulo 10000 so any finite phase reads inside the table; a
// phase too large to index (or not finite) reads 0.
float drumSine(float phase) noexcept;
const float* drumPeakTable() noexcept;
float drumPeak(float phase) noexcept;

} // namespace Vantor::Q6Z::Drum
