#pragma once
// The library's modulation effects (chorus family, flangers, phasers, tremolo, vibrato, volume
// drift, frequency shifter, rotary speaker) as engine effect modules: the module type id of each
// wrapped class ("@Q6" and the class name), as in Q6DelayModules.h; the vintage flanger, built
// with the engine's third constructor argument true, also specialises Q6TakesConstructorFlag.
// No modulation effect is wrapped yet.

#include "engine/modules/libraryeffects/Q6EffectModule.h"
