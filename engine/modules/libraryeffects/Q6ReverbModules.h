#pragma once
// The library's reverbs as engine effect modules: the module type id of each wrapped class ("@Q6"
// and the class name).

#include "dsp/effects/multi/AnimatedReverb.h"
#include "dsp/effects/reverbs/DattorroReverb.h"
#include "dsp/effects/reverbs/EconomyReverb.h"
#include "dsp/effects/reverbs/ModReverb.h"
#include "dsp/effects/reverbs/NonLinearReverb.h"
#include "dsp/effects/reverbs/SpringReverb.h"
#include "dsp/effects/reverbs/StereoReverb.h"
#include "dsp/effects/reverbs/StereoReverbSimplified.h"
#include "engine/modules/libraryeffects/Q6EffectModule.h"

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

// Plate, modulated plate, economy, non-linear and spring reverbs.
template <>
struct Q6ModuleId<Vantor::Q6Z::DattorroReverb> {
    static constexpr const char* kTypeId = "@Q6DattorroReverb";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::DattorroReverbSimplified> {
    static constexpr const char* kTypeId = "@Q6DattorroReverbSimplified";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::ModReverb> {
    static constexpr const char* kTypeId = "@Q6ModReverb";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::EconomyReverb> {
    static constexpr const char* kTypeId = "@Q6EconomyReverb";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::NonLinearReverb> {
    static constexpr const char* kTypeId = "@Q6NonLinearReverb";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::SpringReverb> {
    static constexpr const char* kTypeId = "@Q6SpringReverb";
};

// The animated reverb (its pitch shifters and compressor inside).
template <>
struct Q6ModuleId<Vantor::Q6Z::AnimatedReverb> {
    static constexpr const char* kTypeId = "@Q6AnimatedReverb";
};

} // namespace Dvk
