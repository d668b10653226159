#pragma once
// Vantor::Q6Z constant tables of the library's band-limited oscillators:
// - the band-limited impulse, 1024 entries + one guard entry of 0: a Hann-windowed sinc 16
//   samples long sampled 64 times a sample, centred between entries 511 and 512 (both 0.9081349),
//   0 at entries 0 and 1023, first zeros about 70 entries (1.1 samples) from the centre, and the
//   16 taps of any of the 65 fractional positions (entry i + 64 k, k = 0..15) summing to 0.97512.
//   Read as a step (BLEP) or as an impulse (BLIT) by the oscillators that use it.
// - the polynomial sine, 10000 entries: 3.047619 (u − 1.5 u³ + 0.5 u⁵), u = n / 5000 − 1 (0 at
//   entries 0 and 5000, −1 near 2500, +1 near 7500);
// - the Hann window, 1024 entries: 0.5 − 0.5 cos(2π n / 1024);
// - the exponential, 32769 entries: 2^(20 i / 32768 − 10) (1/1024 .. 1 at 16384 .. 1024).
//
// Threading: built once while the program loads, before any processing; read-only afterwards,
// from any thread. Reading allocates nothing and takes no lock.

namespace Vantor::Q6Z {

inline constexpr int kBandLimitedImpulseEntries = 1025; // 1024 + the guard
inline constexpr int kPolynomialSineEntries = 10000;
inline constexpr int kHannWindowEntries = 1024;
inline constexpr int kExponentialEntries = 32769;

const float* bandLimitedImpulseTable() noexcept;
const float* polynomialSineTable() noexcept;
const float* hannWindowTable() noexcept;
const float* exponentialTable() noexcept;

// Adds amplitude × the impulse at a fractional position t (0..1 of a sample, clamped; NaN reads
// as 0) into 16 consecutive slots of a 16-entry ring starting at writeIndex: slot
// (writeIndex + k) mod 16 += amplitude × (T[i + 64k] + f (T[i + 1 + 64k] − T[i + 64k])), x = 64t,
// i = trunc(x), f = x − i. A position of exactly 1 reads entry 63 with f = 1 (entry 64 + 1 would
// pass the table's end at the last tap). Answers the sum of what was added.
float addBandLimitedImpulse(float* ring, int writeIndex, float t, float amplitude) noexcept;

// The minimum-phase band-limited impulse of the sub-oscillator synth: 32 taps at 64 sub-sample
// positions (entry k + 64 j is tap j at position k), 2048 entries and a last entry of 0. A
// Blackman-windowed sinc cut at 0.45 of the sample rate's Nyquist band, turned minimum-phase by
// folding its real cepstrum, scaled so that the 32 taps of each position sum to about 1 (the
// step it integrates to has unit height). Built at the first call (callers make that call
// before processing, at construction); read-only afterwards.
inline constexpr int kMinimumPhaseImpulseEntries = 2049;
const float* minimumPhaseImpulseTable() noexcept;

} // namespace Vantor::Q6Z
