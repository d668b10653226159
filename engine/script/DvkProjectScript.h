#pragma once
// The script face of the project. Bound once per script context (with the expansion's face,
// which the project's results use); the engine hands its project to scripts as a native
// object (never created by scripts).
//
// Members: read-only properties "numExpansions", "numUserInstruments", "userFilesystem" (the
// user content's file system or null) and "userExpansion" (the user content or null); methods
// "getExpansion" (index; null outside the list), "getExpansionById" (id; "HOME" gives the
// user content; null when none), "reloadUserInstruments" () and "getUserInstrument" (index;
// "" outside the list). The binding layer raises its own errors for a wrong `this`, a wrong
// argument type or an assignment to a read-only property.
//
// Threading: main thread only (the context's thread).

#include "duktape.h"

namespace Dvk {

void registerProjectScriptApi(duk_context* ctx);

} // namespace Dvk
