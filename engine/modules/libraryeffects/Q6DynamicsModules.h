/*
 * Maps each dynamics class to its module id at compile time, through explicit specializations of
 * Q6ModuleId that hold one string and no state.
 */
#pragma once
// The library's dynamics effects as engine effect modules: the module type id of each wrapped
// class ("@Q6" and the class name).

#include "dsp/core/dynamics/Compressor.h"
#include "dsp/core/dynamics/DeEsser.h"
#include "dsp/core/dynamics/Dyn3Compressor.h"
#include "dsp/core/dynamics/Expander.h"
#include "dsp/core/dynamics/Gate.h"
#include "dsp/core/dynamics/Maximizer.h"
#include "dsp/core/dynamics/NoiseGate.h"
#include "dsp/core/dynamics/Pumper.h"
#include "dsp/core/dynamics/SafetyLimiter.h"
#include "engine/modules/libraryeffects/Q6EffectModule.h"

namespace Dvk {

// A specialization must be declared before anything instantiates Q6ModuleId for that class, so
// code that wraps one of these effects includes this header first.
template <>
struct Q6ModuleId<Vantor::Q6Z::Compressor> {
    static constexpr const char* kTypeId = "@Q6Compressor";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::DeEsser> {
    static constexpr const char* kTypeId = "@Q6DeEsser";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::Gate> {
    static constexpr const char* kTypeId = "@Q6Gate";
};

// The id is a literal, not derived from the type: renaming the class leaves the id as it is.
// Compressor and Dyn3Compressor are separate types with separate ids.
template <>
struct Q6ModuleId<Vantor::Q6Z::Dyn3Compressor> {
    static constexpr const char* kTypeId = "@Q6Dyn3Compressor";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::Expander> {
    static constexpr const char* kTypeId = "@Q6Expander";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::Pumper> {
    static constexpr const char* kTypeId = "@Q6Pumper";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::Maximizer> {
    static constexpr const char* kTypeId = "@Q6Maximizer";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::NoiseGate> {
    static constexpr const char* kTypeId = "@Q6NoiseGate";
};

// Like its siblings, it specializes neither Q6TailFrames nor Q6TakesConstructorFlag here.
template <>
struct Q6ModuleId<Vantor::Q6Z::SafetyLimiter> {
    static constexpr const char* kTypeId = "@Q6SafetyLimiter";
};

} // namespace Dvk
