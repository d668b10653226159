#pragma once
// The library's equalisers and stereo tools as engine effect modules: the module type id of each
// wrapped class ("@Q6" and the class name).

#include "dsp/effects/eq_tone_distortion/GraphicEQ.h"
#include "dsp/effects/eq_tone_distortion/HarmonicEQ.h"
#include "dsp/effects/eq_tone_distortion/KillEQ.h"
#include "dsp/effects/eq_tone_distortion/ParametricEQ.h"
#include "dsp/effects/eq_tone_distortion/StereoPanTrim.h"
#include "dsp/effects/eq_tone_distortion/StereoWidth.h"
#include "dsp/effects/eq_tone_distortion/ThreeBandEQ.h"
#include "dsp/effects/eq_tone_distortion/Vimo.h"
#include "engine/modules/libraryeffects/Q6EffectModule.h"

namespace Dvk {

template <>
struct Q6ModuleId<Vantor::Q6Z::ParametricEQ> {
    static constexpr const char* kTypeId = "@Q6ParametricEQ";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::Vimo> {
    static constexpr const char* kTypeId = "@Q6Vimo";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::GraphicEQ> {
    static constexpr const char* kTypeId = "@Q6GraphicEQ";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::HarmonicEQ> {
    static constexpr const char* kTypeId = "@Q6HarmonicEQ";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::KillEQ> {
    static constexpr const char* kTypeId = "@Q6KillEQ";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::ThreeBandEQ> {
    static constexpr const char* kTypeId = "@Q6ThreeBandEQ";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::StereoWidth> {
    static constexpr const char* kTypeId = "@Q6StereoWidth";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::StereoPanTrim> {
    static constexpr const char* kTypeId = "@Q6StereoPanTrim";
};

} // namespace Dvk
