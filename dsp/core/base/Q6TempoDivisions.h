#pragma once
// Vantor::Q6Z tempo divisions: the one option list of sixteen note lengths ("8/4" .. "16") that
// the tempo-synced LFOs of the library's effects offer, and the LFO cycles per beat of each
// option.
//
// Threading: immutable once built (on first use); readable from any thread.

#include "dsp/core/base/Q6ParameterTypeInt.h"

namespace Vantor::Q6Z {

inline constexpr int kTempoDivisionCount = 16;

// "8/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16".
const xrParameterTypeString& sharedTempoDivisionType();

// LFO cycles per beat of option `index` (the reciprocal of its length in beats); the index is
// clamped to the list.
float tempoDivisionCyclesPerBeat(int index) noexcept;

} // namespace Vantor::Q6Z
