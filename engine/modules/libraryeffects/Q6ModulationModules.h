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

// Flangers, phasers, tremolo, rotary speaker and frequency shifter.
#include "dsp/effects/modulation/Flanger.h"
#include "dsp/effects/modulation/FrequencyShifter.h"
#include "dsp/effects/modulation/Phaser.h"
#include "dsp/effects/modulation/RotarySpeaker.h"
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
struct Q6ModuleId<Vantor::Q6Z::RotarySpeaker> {
    static constexpr const char* kTypeId = "@Q6RotarySpeaker";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::FrequencyShifter> {
    static constexpr const char* kTypeId = "@Q6FrequencyShifter";
};

} // namespace Dvk
