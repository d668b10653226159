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
//   tags (rw)                            the instrument's tag list (an array of strings)
//   saveParamsState()                    saves the parameter snapshot as the user preset
//                                        "<preset name>-params"
//   stash (rw)                           the instrument's stash text
//   currentPresetSourceProject (r), currentPresetExpansion (r)
//                                        where the current preset came from (null: nowhere)
//   tuningScale (rw)                     the scale's name; set: a scale file path ("": equal
//                                        temperament); a file that cannot be loaded changes
//                                        nothing
//   tuningDescription (r), tuningBaseNote (rw), tuningBaseFrequency (rw), tuningLocked (rw),
//   masterFineTune (rw), bendUp (rw), bendDown (rw), bendLocked (rw), bendSteps (rw)
//                                        the instrument's tuning and pitch-bend values; each
//                                        setter also stores the value in the product
//                                        configuration; the tuning setters announce
//                                        tuningChanged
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
