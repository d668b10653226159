#pragma once
// The module factory's built-in types, one registration function per family of the library.
// Each function is a list of ModuleFactory::registerModule lines (a type joins its family's list
// when its class lands); registerFactoryBuiltIns calls them all, once, on the factory's first
// use. createFactoryModule<T> is the create function of a type whose constructor takes the parent
// and stream; createFactoryModuleWithFlag<T> passes true as the constructor's third argument.
//
// Threading: called only from the factory's once-only fill (ModuleFactory.cpp).

#include "dsp/core/base/BuiltTypes.h"
#include "dsp/core/base/Q6Processor.h"

namespace Vantor::Q6Z {

// A program that holds the code of only some types (dsp/core/base/BuiltTypes.h) gets a creator
// that stops it for the others.
template <typename Module>
xrDSP* createFactoryModule(xrDSP_Parent* parent, xrStreamInfo* stream) {
    if constexpr (isTypeBuilt<Module>())
        return new Module(parent, stream);
    else
        typeNotBuilt<Module>();
}

template <typename Module>
xrDSP* createFactoryModuleWithFlag(xrDSP_Parent* parent, xrStreamInfo* stream) {
    if constexpr (isTypeBuilt<Module>())
        return new Module(parent, stream, true);
    else
        typeNotBuilt<Module>();
}

// The patch framework's own types: the container part, the step sequencer, the example synth,
// the sampler and SuperAnalog.
void registerPatchFactoryModules();
// The dynamics effects.
void registerDynamicsFactoryModules();
// Equalisers, tone and distortion effects.
void registerEqToneFactoryModules();
// The reverbs.
void registerReverbFactoryModules();
// The delays and the modulation effects.
void registerDelayModulationFactoryModules();
// The pitch, vocal and creative effects.
void registerPitchVocalFactoryModules();
// The effects only the factory creates (utility, surround, DJ, rhythm, multi-effects, chord
// display, audio input and recorder, algorithmic reverb) and the tuning reference.
void registerUtilityFactoryModules();
// The instruments of the first group (drum synth, FM6, FM bass, ...).
void registerInstrumentsAFactoryModules();
// The instruments of the second group (classic and modelled instruments, small synths).
void registerInstrumentsBFactoryModules();

// All of the above, in this order.
void registerFactoryBuiltIns();

} // namespace Vantor::Q6Z
