#pragma once
// The J106's parameter table and the shared types its rows point to, and the curves the synth
// and its voices read the same way the rows convert: the cutoff (40..90000 Hz, interpolated),
// the free LFO and arpeggiator rate (0.1..30 Hz, interpolated), the tempo divisions and the
// pitch modulation table (2^(2i/976 - 1), i = 0..1023). Patches store rows by id: ids, order
// and defaults are part of the saved format.
//
// Threading: everything here is immutable after static initialisation and may be read from any
// thread.

#include "dsp/core/base/Q6Processor.h"

namespace Vantor::Q6Z::J106 {

constexpr int kJ106ParameterCount = 65;

// The static table (65 rows); instances copy it (rows 40 and 57 switch type while synced).
const xrParameterEntry* j106ParameterTable() noexcept;
const xrParameterType* j106RateType() noexcept;
const xrParameterType* j106DivisionType() noexcept;
// Cycles per beat of tempo division `index` (0..17).
float j106DivisionMultiplier(int index) noexcept;
float j106CutoffHz(float normalised) noexcept;
float j106RateHz(float normalised) noexcept;
// Plain values of the envelope-time, LFO-time, glide and high-pass rows.
float j106EnvelopeSeconds(float normalised) noexcept;
float j106LfoSeconds(float normalised) noexcept;
float j106GlideSeconds(float normalised) noexcept;
float j106HighPassHz(float normalised) noexcept;
const float* j106PitchModTable() noexcept;

} // namespace Vantor::Q6Z::J106
