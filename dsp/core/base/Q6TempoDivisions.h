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

// "Bar|1/2|1/2T|1/4|1/4T|1/8|1/8T|1/16|1/16T|1/32|1/32T": the eleven note lengths from a bar
// down that the pumper's speed and the spectral gate's synced rate offer.
inline constexpr int kBarDivisionCount = 11;
const xrParameterTypeString& sharedBarDivisionType();

} // namespace Vantor::Q6Z
