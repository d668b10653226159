#pragma once
// The library's reverbs as engine effect modules: the module type id of each wrapped class ("@Q6"
// and the class name).

#include "engine/modules/libraryeffects/Q6EffectModule.h"

// Stereo reverb and its preset face.
#include "dsp/effects/reverbs/StereoReverb.h"
#include "dsp/effects/reverbs/StereoReverbSimplified.h"

namespace Dvk {

// Stereo reverb and its preset face.
template <>
struct Q6ModuleId<Vantor::Q6Z::StereoReverb> {
    static constexpr const char* kTypeId = "@Q6StereoReverb";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::StereoReverbSimplified> {
    static constexpr const char* kTypeId = "@Q6StereoReverbSimplified";
};

} // namespace Dvk
