#pragma once
// The library's spectral effects (overlap-FFT pitch shift, spectral gate) as engine effect
// modules: the module type id of each wrapped class, as in Q6DelayModules.h.

#include "engine/modules/libraryeffects/Q6EffectModule.h"

#include "dsp/effects/fft/BinGate.h"
#include "dsp/effects/fft/PitchShift.h"

namespace Dvk {

template <>
struct Q6ModuleId<Vantor::Q6Z::PitchShift> {
    static constexpr const char* kTypeId = "@Q6PitchShift";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::BinGate> {
    static constexpr const char* kTypeId = "@Q6Spectral";
};

} // namespace Dvk
