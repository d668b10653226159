#pragma once
// The hook through which the editor's panels add their script classes to every new script
// context of the engine: the registration runs while the context is filled, before the
// `plugin` members. The panels live in a higher layer; they install the hook once, before
// engines make their contexts (an engine made earlier has no panel classes).
//
// Threading: set on the main thread before use; read on the main thread.

#include "duktape.h"

namespace Dvk {

using ScriptContextRegistrar = void (*)(duk_context* ctx);

// Replaces the registration (null: none) and answers the previous one.
ScriptContextRegistrar setPanelScriptRegistrar(ScriptContextRegistrar registrar);
ScriptContextRegistrar getPanelScriptRegistrar();

} // namespace Dvk
