#pragma once
// What the plate reverbs' parameter tables share: their parameter types, the roles of the rows
// every plate has, and how a row's value reaches the PlateTank.
//
// Threading: the types are immutable once built (on first use); apply runs on the thread that
// sets the effect's parameters (the processing thread, or before processing starts).

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/effects/reverbs/PlateTank.h"

namespace Vantor::Q6Z::PlateRows {

enum class Role {
    PreDelay,
    PreLowCut,
    PreHighCut,
    Diffusion,
    DampingLowCut,
    DampingHighCut,
    ModulationSpeed,
    ModulationAmount,
    Mix,
    Stored, // read by process at each block start
};

const xrParameterTypeSquared& preDelayType() noexcept;        // 0..250 ms
const xrParameterTypeSquared& modulationSpeedType() noexcept; // 0.01..10 Hz
const xrParameterTypePercent& percentType() noexcept;
const xrParameterTypeBiPercent& biPercentType() noexcept;
const xrParameterTypeString& onceInfiniteType() noexcept;

// Applies normalised x of a row with this role to the tank.
void apply(PlateTank& tank, Role role, float x) noexcept;

// The tank's gain h for a normalised decay: 0.1 at 0, 0.999 at 1.
inline float decayGain(float decay) noexcept {
    return (2.0f - decay) * 0.899f * decay + 0.1f;
}

} // namespace Vantor::Q6Z::PlateRows
