#pragma once
// The script interface of the multisample sampler ("@Sampler"), in this order: the properties
// "multisample" (the multisample's file stem; writing a name loads it from the pack it names),
// "numRegions" (read only) and "baseKeyMode"; the methods "getSampleStart", "setSampleStart",
// "getSampleEnd", "setSampleEnd", "getRegion", "addRegion" and "audition"; then the region
// class's "sample" (read only) and "reverse". Method arguments are 32-bit integers: other
// types raise the binding layer's argument error. "getRegion" outside the region list and an
// "addRegion" that cannot add raise a script Error inside the call; the script may catch it.
//
// The engine's module bindings call this while the script context is set up, after linking
// the class to the oscillator base's prototype.
//
// Threading: main thread only (the thread of the script context).

#include "duktape.h"

namespace Dvk::Sampler {

void registerSamplerScriptApi(duk_context* ctx);

} // namespace Dvk::Sampler
