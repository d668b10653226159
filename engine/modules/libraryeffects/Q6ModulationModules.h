#pragma once
// The library's modulation effects (chorus family, flangers, phasers, tremolo, vibrato, volume
// drift, frequency shifter, rotary speaker) as engine effect modules: the module type id of each
// wrapped class ("@Q6" and the class name), as in Q6DelayModules.h; the vintage flanger, built
// with the engine's third constructor argument true, also specialises Q6TakesConstructorFlag.

#include "engine/modules/libraryeffects/Q6EffectModule.h"

// The chorus family.
#include "dsp/effects/modulation/Chorus.h"
#include "dsp/effects/modulation/DimensionChorus.h"
#include "dsp/effects/modulation/Ensemble.h"
#include "dsp/effects/modulation/MultiChorus.h"
#include "dsp/effects/modulation/TwoModeChorus.h"
#include "dsp/effects/modulation/VintageChorus.h"

namespace Dvk {

template <>
struct Q6ModuleId<Vantor::Q6Z::Chorus> {
    static constexpr const char* kTypeId = "@Q6Chorus";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::DimensionChorus> {
    static constexpr const char* kTypeId = "@Q6DimensionChorus";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::Ensemble> {
    static constexpr const char* kTypeId = "@Q6Ensemble";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::MultiChorus> {
    static constexpr const char* kTypeId = "@Q6MultiChorus";
};

// The two-mode chorus keeps the module id its saved state and scripts know.
template <>
struct Q6ModuleId<Vantor::Q6Z::TwoModeChorus> {
    static constexpr const char* kTypeId = "@Q6JunoChorus";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::VintageChorus> {
    static constexpr const char* kTypeId = "@Q6VintageChorus";
};

} // namespace Dvk

// The double vibrato and the volume drift (one modulation wave).
#include "dsp/effects/modulation/DoubleVibrato.h"
#include "dsp/effects/modulation/VolumeMods.h"

namespace Dvk {

template <>
struct Q6ModuleId<Vantor::Q6Z::DoubleVibrato> {
    static constexpr const char* kTypeId = "@Q6DoubleVibrato";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::VolumeMods> {
    static constexpr const char* kTypeId = "@Q6VolumeMods";
};

} // namespace Dvk
