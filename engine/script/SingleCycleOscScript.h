#pragma once
// The script interface of the single-cycle oscillator: the method "importSample" (one string
// argument, the path of a WAV file) on the module's script prototype. A non-string argument
// raises the binding layer's argument error before the module is touched.
//
// The engine's module bindings call this while the script context is set up, after linking
// the class to the oscillator base's prototype.
//
// Threading: main thread only (the thread of the script context).

#include "duktape.h"

namespace Dvk::Osc {

void registerSingleCycleOscScriptApi(duk_context* ctx);

} // namespace Dvk::Osc
