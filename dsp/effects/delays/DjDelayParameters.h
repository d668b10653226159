#pragma once
// Vantor::Q6Z DJ delay parameter rows: the eight rows of the DJ delay ("Mode", "On", "Depth",
// "Param1", "Param2", "LPHP", "FilterResonance", "Fader") and, for rows 2..5, one constant row per
// mode: "Depth" and "LP/HP" show the one-option "--" list in the TR modes, "Param1" and "Param2"
// the lists of the mode. An instance answers its parameter info from the rows of its own mode, so
// instances in different modes never share a row that changes; nothing writes a row once built.
//
// Threading: the rows are built on first use (a thread-safe static) and read-only afterwards.

#include <cstdint>

#include "dsp/core/base/Q6Processor.h"

namespace Vantor::Q6Z::DjDelayParameters {

enum Parameter { kMode, kOn, kDepth, kParam1, kParam2, kLowHigh, kResonance, kFader, kNumParameters };

// The eight rows with the types of mode 0 ("Echo").
const xrParameterEntry* table();
// Row `index` as mode `mode` shows it (a mode outside 0..16 shows as "Echo"); null for an index
// outside 0..7.
const xrParameterEntry* row(int64_t index, int mode);

} // namespace Vantor::Q6Z::DjDelayParameters
