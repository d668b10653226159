#pragma once
// The library's delays as engine effect modules: the module type id of each wrapped class ("@Q6"
// and the class name).

#include "dsp/effects/delays/Delay.h"
#include "dsp/effects/delays/DynamicDelay.h"
#include "dsp/effects/delays/FinalDelay.h"
#include "dsp/effects/delays/PlenoxDelay.h"
#include "engine/modules/libraryeffects/Q6EffectModule.h"

namespace Dvk {

template <>
struct Q6ModuleId<Vantor::Q6Z::Delay> {
    static constexpr const char* kTypeId = "@Q6Delay";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::DynamicDelay> {
    static constexpr const char* kTypeId = "@Q6DynamicDelay";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::FinalDelay> {
    static constexpr const char* kTypeId = "@Q6FinalDelay";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::PlenoxDelay> {
    static constexpr const char* kTypeId = "@Q6PlenoxDelay";
};

} // namespace Dvk
