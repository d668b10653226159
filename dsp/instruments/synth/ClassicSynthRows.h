#pragma once
// The own rows that the two classic instruments (Sampler, SuperAnalog) put around the common
// block: "Detune", "Shape" and "Sub" in front, and the hidden value 195 after it ("Content" for
// the sampler, a placeholder for the analogue synth). 3 own + 192 common + 1 = 196 values.
//
// Threading: static tables, read-only; readable from any thread.

#include "dsp/core/base/Q6Processor.h"

namespace Vantor::Q6Z::ClassicSynthRows {

inline constexpr int kOwnRows = 3;
inline constexpr int kValues = 196;
inline constexpr int kHiddenIndex = 195;

// Four rows: 0-2 own, 3 the hidden one (index 195).
const xrParameterEntry* rows(bool sampler) noexcept;

} // namespace Vantor::Q6Z::ClassicSynthRows
