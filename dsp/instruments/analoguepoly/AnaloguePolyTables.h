#pragma once
// Vantor::Q6Z tables of the analogue polysynth that its per-sample path reads instead of calling
// exp: the process-wide exponential table (entry i = e^(i / 1000 - 20), 40,000 entries) and the
// oscillator-2 equaliser's frequency curve.
//
// Threading: analoguePolyExpTable builds the table on its first call, which the synth's
// constructor makes (off the audio thread); afterwards it is read-only from any thread.

namespace Vantor::Q6Z::AnaloguePoly {

inline constexpr int kAnaloguePolyExpEntries = 40000;

const float* analoguePolyExpTable() noexcept;
// e^u for u in -20..20 (clamped) by linear interpolation in the table.
float analoguePolyExpFactor(float u) noexcept;
// The "Osc 2 EQ Freq" curve: 25 Hz at 0 to 10 kHz at 1, exponential.
float analoguePolyEqHertz(float position) noexcept;

} // namespace Vantor::Q6Z::AnaloguePoly
