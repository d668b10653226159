#pragma once
// The library's pitch and vocal effects as engine effect modules: the module type id of each
// wrapped class. The pitch correction keeps the id and name it has always been stored under.

#include "dsp/effects/pitch/AutoTune.h"
#include "dsp/effects/pitch/PitchShifter.h"
#include "dsp/effects/pitch/VocalDoubler.h"
#include "dsp/effects/pitch/VocalHarmonizer.h"
#include "engine/modules/libraryeffects/Q6EffectModule.h"

namespace Dvk {

template <>
struct Q6ModuleId<Vantor::Q6Z::AutoTune> {
    static constexpr const char* kTypeId = "@Q6AutoTune";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::VocalHarmonizer> {
    static constexpr const char* kTypeId = "@Q6VocalHarmonizer";
};

// Registered with flag 0x800: the engine's reload-data tick runs its idle, which completes mode
// changes.
template <>
struct Q6ModuleId<Vantor::Q6Z::PitchShifter> {
    static constexpr const char* kTypeId = "@Q6PitchShifter";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::VocalDoubler> {
    static constexpr const char* kTypeId = "@Q6VocalDoubler";
};

} // namespace Dvk
