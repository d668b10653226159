/*
 * Binds each library class to the id string that DvkQ6Effect<T> republishes as its own kTypeId.
 * The primary Q6ModuleId is only declared, so using the id of a class without a specialisation
 * fails to compile. A specialisation has to be seen before the first use of that id, and a second
 * one for the same class in another header would be a redefinition wherever both are included. The
 * effect headers are included in full because the module holds its T by value.
 */
#pragma once
// The library's equalisers, stereo tools, clippers, drive and tone effects as engine effect modules: the module type id of each
// wrapped class ("@Q6" and the class name).

#include "dsp/effects/eq_tone_distortion/AmpSimulator.h"
#include "dsp/effects/eq_tone_distortion/Decimator.h"
#include "dsp/effects/eq_tone_distortion/DigitalDistortion.h"
#include "dsp/effects/eq_tone_distortion/DiodeClip.h"
#include "dsp/effects/eq_tone_distortion/Distortion.h"
#include "dsp/effects/eq_tone_distortion/Enhancer.h"
#include "dsp/effects/eq_tone_distortion/FuzzWah.h"
#include "dsp/effects/eq_tone_distortion/GraphicEQ.h"
#include "dsp/effects/eq_tone_distortion/HarmonicEQ.h"
#include "dsp/effects/eq_tone_distortion/KillEQ.h"
#include "dsp/effects/eq_tone_distortion/ParametricEQ.h"
#include "dsp/effects/eq_tone_distortion/ProfiledDistortion.h"
#include "dsp/effects/eq_tone_distortion/ProfiledEQ.h"
#include "dsp/effects/eq_tone_distortion/StereoPanTrim.h"
#include "dsp/effects/eq_tone_distortion/StereoWidth.h"
#include "dsp/effects/eq_tone_distortion/ThreeBandEQ.h"
#include "dsp/effects/eq_tone_distortion/Transient.h"
#include "dsp/effects/eq_tone_distortion/TubeDrive.h"
#include "dsp/effects/eq_tone_distortion/Vimo.h"
#include "dsp/effects/eq_tone_distortion/VintageFilter.h"
#include "dsp/effects/eq_tone_distortion/Vinyl.h"
#include "dsp/effects/eq_tone_distortion/VinylNoise.h"
#include "dsp/effects/multi/SaprielMKII.h"
#include "engine/modules/libraryeffects/Q6EffectModule.h"

namespace Dvk {

// The strings are what stored data refers to: Q6ModulationModules.h keeps an id that differs from
// its class name because saved state and scripts know it. Renaming a class here should therefore
// leave its string alone.
template <>
struct Q6ModuleId<Vantor::Q6Z::ParametricEQ> {
    // DvkQ6Effect<ParametricEQ>::kTypeId reads this member and so yields "@Q6ParametricEQ".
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

// Without a Q6TakesConstructorFlag specialisation beside it, a class takes the false_type
// constructor path and is built as dsp(this, nullptr), with no third argument.
template <>
struct Q6ModuleId<Vantor::Q6Z::StereoWidth> {
    static constexpr const char* kTypeId = "@Q6StereoWidth";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::StereoPanTrim> {
    static constexpr const char* kTypeId = "@Q6StereoPanTrim";
};

// Clippers, drive, transient shaper, vintage filter and enhancer.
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

// No Q6TailFrames specialisation accompanies these ids, so getTailFrames uses the default: the
// class's own tail length with negatives raised to 0, or 0 when the class does not derive from
// Q6Effect.
template <>
struct Q6ModuleId<Vantor::Q6Z::Enhancer> {
    static constexpr const char* kTypeId = "@Q6Enhancer";
};

// Amp simulator, decimator ("@Q6Decimator", not the engine's own "@Decimator"), digital
// distortion, distortion, vinyl and fuzz-wah.
template <>
struct Q6ModuleId<Vantor::Q6Z::AmpSimulator> {
    static constexpr const char* kTypeId = "@Q6AmpSimulator";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::Decimator> {
    static constexpr const char* kTypeId = "@Q6Decimator";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::DigitalDistortion> {
    static constexpr const char* kTypeId = "@Q6DigitalDistortion";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::Distortion> {
    static constexpr const char* kTypeId = "@Q6Distortion";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::Vinyl> {
    static constexpr const char* kTypeId = "@Q6Vinyl";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::FuzzWah> {
    static constexpr const char* kTypeId = "@Q6FuzzWah";
};

// Profiled distortion, profiled EQ and vinyl noise.
template <>
struct Q6ModuleId<Vantor::Q6Z::ProfiledDistortion> {
    static constexpr const char* kTypeId = "@Q6ProfiledDistortion";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::ProfiledEQ> {
    static constexpr const char* kTypeId = "@Q6ProfiledEQ";
};

// "@Q6Vinyl" is a prefix of "@Q6VinylNoise", so ids have to be compared as whole strings, not by
// their beginning.
template <>
struct Q6ModuleId<Vantor::Q6Z::VinylNoise> {
    static constexpr const char* kTypeId = "@Q6VinylNoise";
};

// The character effect (its six embedded effects in switchable slots).
template <>
struct Q6ModuleId<Vantor::Q6Z::SaprielMKII> {
    static constexpr const char* kTypeId = "@Q6SaprielMKII";
};

} // namespace Dvk
