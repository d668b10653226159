#pragma once
// The library's equaliser, tone and distortion effects as engine effect modules: the module type
// id of each wrapped class ("@Q6" and the class name).

#include "engine/modules/libraryeffects/Q6EffectModule.h"

// Clippers, drive, transient shaper, vintage filter and enhancer.
#include "dsp/effects/eq_tone_distortion/DiodeClip.h"
#include "dsp/effects/eq_tone_distortion/Enhancer.h"
#include "dsp/effects/eq_tone_distortion/Transient.h"
#include "dsp/effects/eq_tone_distortion/TubeDrive.h"
#include "dsp/effects/eq_tone_distortion/VintageFilter.h"

namespace Dvk {

template <>
struct Q6ModuleId<Vantor::Q6Z::DiodeClip> {
    static constexpr const char* kTypeId = "@Q6DiodeClip";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::Transient> {
    static constexpr const char* kTypeId = "@Q6Transient";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::TubeDrive> {
    static constexpr const char* kTypeId = "@Q6TubeDrive";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::VintageFilter> {
    static constexpr const char* kTypeId = "@Q6VintageFilter";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::Enhancer> {
    static constexpr const char* kTypeId = "@Q6Enhancer";
};

} // namespace Dvk
