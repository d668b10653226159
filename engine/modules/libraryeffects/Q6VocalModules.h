#pragma once
// The library's vocal-tract effects (talk box, vocoder) as engine effect modules: the module type id of
// each wrapped class, as in Q6DelayModules.h.

#include "engine/modules/libraryeffects/Q6EffectModule.h"

#include "dsp/effects/vocal/TalkBox.h"
#include "dsp/effects/vocal/Vocoder.h"

namespace Dvk {

template <>
struct Q6ModuleId<Vantor::Q6Z::TalkBox> {
    static constexpr const char* kTypeId = "@Q6TalkBox";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::Vocoder> {
    static constexpr const char* kTypeId = "@Q6Vocoder";
};

} // namespace Dvk
