#pragma once
// The library's modulation effects (chorus family, flangers, phasers, tremolo, vibrato, volume
// drift, frequency shifter, rotary speaker) as engine effect modules: the module type id of each
// wrapped class ("@Q6" and the class name), as in Q6DelayModules.h; the vintage flanger, built
// with the engine's third constructor argument true, also specialises Q6TakesConstructorFlag.

#include "engine/modules/libraryeffects/Q6EffectModule.h"

// Flangers, phasers, tremolo, rotary speaker and frequency shifter.
#include "dsp/effects/modulation/Flanger.h"
#include "dsp/effects/modulation/FrequencyShifter.h"
#include "dsp/effects/modulation/Phaser.h"
#include "dsp/effects/modulation/VintageFlanger.h"
#include "dsp/effects/modulation/VintagePhaser.h"
#include "dsp/effects/modulation/VintageTremolo.h"

namespace Dvk {

template <>
struct Q6ModuleId<Vantor::Q6Z::Flanger> {
    static constexpr const char* kTypeId = "@Q6Flanger";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::Phaser> {
    static constexpr const char* kTypeId = "@Q6Phaser";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::VintageTremolo> {
    static constexpr const char* kTypeId = "@Q6VintageTremolo";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::VintageFlanger> {
    static constexpr const char* kTypeId = "@Q6VintageFlanger";
};
template <>
struct Q6TakesConstructorFlag<Vantor::Q6Z::VintageFlanger> : std::true_type {};

template <>
struct Q6ModuleId<Vantor::Q6Z::VintagePhaser> {
    static constexpr const char* kTypeId = "@Q6VintagePhaser";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::FrequencyShifter> {
    static constexpr const char* kTypeId = "@Q6FrequencyShifter";
};

} // namespace Dvk
