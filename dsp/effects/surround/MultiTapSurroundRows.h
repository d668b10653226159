#pragma once
// The multi-tap surround delay's static rows, tap presets and option lists, and its delay type.
//
// Threading: constant data built on first use (before any instance reads it); readable from any
// thread.

#include <array>

#include "dsp/effects/surround/MultiTapSurround.h"

namespace Vantor::Q6Z {

// The 35 rows; the delay rows (1 and each tap's delay) carry no type.
const std::array<xrParameterEntry, MultiTapSurround::kNumValues>& multiTapSurroundRows();
// The 25 values (tap by tap: on, delay, level, pan, rear) of preset 0..5 ("Init" for others).
const float* multiTapSurroundPreset(int preset) noexcept;
// Option indices of a normalised value of the "Preset", "From" and "To" rows.
int multiTapSurroundPresetIndex(float x) noexcept;
int multiTapSurroundFromIndex(float x) noexcept;
int multiTapSurroundToIndex(float x) noexcept;

} // namespace Vantor::Q6Z
