#pragma once
// The script interface of the macro control: the property "controlTypes" (read and write: an
// array of the four control types; writing takes the first entries, at most four, and resets
// every voice's smoothing; a value that is no array raises the binding layer's argument error)
// and the read-only property "controlSteps" (per control its display values minus 1, or 100).
//
// The engine's module bindings call this while the script context is set up, after linking the
// class to the modulator's prototype.
//
// Threading: main thread only (the thread of the script context).

#include "duktape.h"

namespace Dvk::Mod {

void registerMacroControlScriptApi(duk_context* ctx);

} // namespace Dvk::Mod
