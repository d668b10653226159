#pragma once
// The script interface of the MIDI pad player: the property "triggerNote" (the pad's note; set
// takes n / 127, at most 1), the method "trigger" (velocity: sets "Trigger" to v / 127, at most
// 1), and "getQmodValue" / "setQmodValue" (the pad's named outputs "Hold", "Toggle",
// "Aftertouch" by index; set clamps to 0 .. 1). Arguments of another type raise the binding
// layer's argument errors.
//
// The engine's module bindings call this while the script context is set up, after linking the
// class to the module's prototype.
//
// Threading: main thread only (the thread of the script context).

#include "duktape.h"

namespace Dvk::Midi {

void registerMidiPadPlayerScriptApi(duk_context* ctx);

} // namespace Dvk::Midi
