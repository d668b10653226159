#pragma once
// The script face of the instrument (`Dvk::DvkInstrument`), reached through `plugin.instrument`.
//
// Members (r: read-only property, rw: read-write property, the rest are methods):
//   project (r)                          the instrument's project (a DvkProject) or null
//   getParameterName(index), getParameterGroupName(index), getParameterGroup(index)
//                                        the engine parameter list of the project: "" / "" / -1
//                                        for an index outside it (or without a project)
//   numParameters (r), numParameterGroups (r)
//   getModule(id), getModulator(id), getOscillator(id), getEffect(id), getMidiPlayer(id),
//   getUtility(id), getLayer(id)         the module registered under the unique id id (exact
//                                        comparison) when it is of the kind asked; else null
//   removeModule(id)                     raises the hub's deleteModule (the primary instrument
//                                        removes and disposes of the module)
//   addOscillator / addEffect / addModulator / addMidiPlayer(type, id, layer)
//                                        with a layer uid: the layer's addition of that kind
//                                        (null when the uid names no layer); with "": the
//                                        instrument's global rack (oscillators: null), then the
//                                        module takes id as its unique id ("_" appended while
//                                        taken), without a rename event
//   addUtility(type, id), addLayer(type, id)   the same renaming; addLayer ignores type
//   tuningScale (r), tuningDescription (r), tuningBaseNote (r), tuningBaseFrequency (r),
//   masterFineTune (r), bendUp (r), bendDown (r), bendLocked (r), bendSteps (r)
//                                        the instrument's tuning and pitch-bend values
// Failed look-ups answer null and report nothing; wrong argument types raise the binding
// layer's TypeErrors before anything runs.
//
// Threading: main thread only (with the scripts). Additions go through the racks'
// copy-and-swap, so the audio thread keeps rendering meanwhile.

#include "duktape.h"

namespace Dvk {

class DvkInstrument;

// Binds the instrument face. Once per context.
void registerInstrumentScriptApi(duk_context* ctx);

// Pushes the instrument's script object (null for none).
void pushInstrumentScriptObject(duk_context* ctx, const DvkInstrument* instrument);

} // namespace Dvk
