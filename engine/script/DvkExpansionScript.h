#pragma once
// The script face of a content pack. The project binds it once per script context and hands
// its expansions to scripts as native objects (never created by scripts).
//
// Members, in binding order: read-only properties "name", "id", "numMultisamples",
// "numSamples", "numPresets", "isPlayable", "isHidden"; methods "getMultisample" (index),
// "getSample" (index), "getPreset" (index) (null outside the list), "loadPreset" (index),
// "readFile" (path) and "importFile" (path). The binding layer raises its own errors for a
// wrong `this`, a wrong argument type or an assignment to a read-only property.
//
// Threading: main thread only (the context's thread).

#include "duktape.h"

namespace Dvk {

void registerExpansionScriptApi(duk_context* ctx);

} // namespace Dvk
