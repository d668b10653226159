#pragma once
// The script face of a layer (`Dvk::DvkLayer`), on top of the module face (ModuleScriptApi.h):
// the layer prototype's own prototype is the module prototype, so a layer has every module
// member and is accepted wherever a module is expected.
//
// Members (r: read-only property, rw: read-write property):
//   polyphony (rw)        set: values below 1 become 1, values above the project's maximum
//                         polyphony become that maximum; applied at once (a limit of 1 fades
//                         out the active voices) and announced through the hub's layerChanged
//   exclusiveZone (rw)    the layer setting, used from the next voice start
//   layerEnvelope (r)     the layer's envelope module, or null
//   getModuleByName(name) the first module of the layer whose instance name is name (exact
//                         comparison): oscillators, layer-wide effects before and after the
//                         level stage, per-voice effects, per-voice modulators, layer-wide
//                         modulators, MIDI players; null when none
//   enabled (rw)          false while the layer is switched off
//
// Threading: main thread only (with the scripts).

#include "duktape.h"

namespace Dvk {

class DvkLayer;

// Binds the layer face and links its prototype to the module prototype. Once per context.
void registerLayerScriptApi(duk_context* ctx);

// Pushes the layer's script object (null for none).
void pushLayerScriptObject(duk_context* ctx, const DvkLayer* layer);

} // namespace Dvk
