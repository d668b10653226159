#pragma once
// Every engine class's script face in one call, for the engine's context set-up: the project
// (with its contents), the instrument, the module base, the file system, the modulator and the
// layer, then the module classes that have members of their own (the single-cycle oscillator,
// the parallel effect chain, the macro control and the MIDI pad player), each linked to its
// kind's prototype first.
//
// What this does not bind: the engine plug-in object's own members and the `plugin` global,
// and the panel and editor widget classes; the engine binds those itself. The order of the
// registrations does not change what scripts see (prototypes are linked, never copied), so
// the engine may bind those before or after this call.
//
// Threading: main thread only (the thread of the context).

#include "duktape.h"

namespace Dvk {

class ModuleScriptHost;

// Once per context, in this order. `host` (may be null: the defaults of ModuleScriptHost) must
// stay alive as long as the context.
// The project, the instrument, the module base, the file system, the modulator and the layer.
void registerEngineClassScriptApis(duk_context* ctx, ModuleScriptHost* host);
// The module classes with members of their own, each linked to its kind's prototype.
void registerModuleScriptBindings(duk_context* ctx);
// Both of the above.
void registerEngineModuleScriptApis(duk_context* ctx, ModuleScriptHost* host);

} // namespace Dvk
