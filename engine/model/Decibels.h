#pragma once
// Decibel conversions and the dB text of a linear gain, shared by the gain, limiter, send and
// other effects.
//
// Threading: the numeric conversions may run on the audio thread; gainToDbText allocates
// (main thread, displays).

#include <string>

namespace Dvk {

// exp(dB x 0.115129255) (10^(dB / 20)); exactly 0 below -96 dB (also for NaN).
float dbToGain(float db) noexcept;
// 8.6858892 x ln(gain) (20 log10 gain); -150 below 3.1622776e-8 (also for NaN).
float gainToDb(float gain) noexcept;
// "-oo" below 0.001 (0, negative gains, below -60 dB, NaN), else gainToDb as "{:.1f} dB" (a
// value rounding to zero from below keeps its sign: "-0.0 dB").
std::string gainToDbText(float gain);

} // namespace Dvk
