#pragma once
// The library's delays as engine effect modules: the module type id of each wrapped class ("@Q6"
// and the class name).

#include "dsp/effects/delays/DJDelay.h"
#include "dsp/effects/delays/Delay.h"
#include "dsp/effects/delays/DiffuserDelay.h"
#include "dsp/effects/delays/DiffusorDelayMKII.h"
#include "dsp/effects/delays/DynamicDelay.h"
#include "dsp/effects/delays/FilterTapDelay.h"
#include "dsp/effects/delays/FinalDelay.h"
#include "dsp/effects/delays/MultiTapDelay.h"
#include "dsp/effects/delays/PlenoxDelay.h"
#include "dsp/effects/delays/TapeDelay.h"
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

// The tape delay: its squared head levels come from the third constructor argument.
template <>
struct Q6ModuleId<Vantor::Q6Z::TapeDelay> {
    static constexpr const char* kTypeId = "@Q6TapeDelay";
};
template <>
struct Q6TakesConstructorFlag<Vantor::Q6Z::TapeDelay> : std::true_type {};

// The multi-tap delay: its percent tap delays come from the third constructor argument.
template <>
struct Q6ModuleId<Vantor::Q6Z::MultiTapDelay> {
    static constexpr const char* kTypeId = "@Q6MultiTapDelay";
};
template <>
struct Q6TakesConstructorFlag<Vantor::Q6Z::MultiTapDelay> : std::true_type {};

// The two diffused delays.
template <>
struct Q6ModuleId<Vantor::Q6Z::DiffuserDelay> {
    static constexpr const char* kTypeId = "@Q6DiffuserDelay";
};
template <>
struct Q6ModuleId<Vantor::Q6Z::DiffusorDelayMKII> {
    static constexpr const char* kTypeId = "@Q6DiffusorDelayMKII";
};

// The filter-tap delay: eight filtered taps on one feedback loop.
template <>
struct Q6ModuleId<Vantor::Q6Z::FilterTapDelay> {
    static constexpr const char* kTypeId = "@Q6FilterTapDelay";
};

// The DJ delay: seventeen performance modes, the capture-and-replay ones included.
template <>
struct Q6ModuleId<Vantor::Q6Z::DJDelay> {
    static constexpr const char* kTypeId = "@Q6DJDelay";
};

} // namespace Dvk
