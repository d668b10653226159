#pragma once
// The library's creative effects (grain cloud, half speed, stutter) as engine effect modules: the module type id of each wrapped
// class.

#include "dsp/effects/creative/GrainCloud.h"
#include "dsp/effects/creative/HalfSpeed.h"
#include "dsp/effects/creative/Stutter.h"
#include "engine/modules/libraryeffects/Q6EffectModule.h"

namespace Dvk {

template <>
struct Q6ModuleId<Vantor::Q6Z::GrainCloud> {
    static constexpr const char* kTypeId = "@Q6GrainCloud";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::HalfSpeed> {
    static constexpr const char* kTypeId = "@Q6HalfSpeed";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::Stutter> {
    static constexpr const char* kTypeId = "@Q6Stutter";
};

} // namespace Dvk
