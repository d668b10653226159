#pragma once
// The script face of every module (`Dvk::DvkPlugin`): identity, parameters, bypass, processing
// level, settings, built-in parameter presets, panel presets, program state, child modules and
// the stash, on the prototype of DvkPlugin. The module kinds' prototypes (DvkEffect, DvkOsc,
// DvkMidiPlayer, DvkModulator) are linked to it, so their objects have these members too and
// are accepted where a module is expected.
//
// Members (r: read-only property, rw: read-write property, the rest are methods):
//   forget()                       cuts this script object off its module (later use raises
//                                  "Invalid native object for 'this'"); the module stays
//   uid (rw)                       set: the module's uid change; a refused change is silent
//   processingLevel (rw)           set: a level the kind does not allow leaves it unchanged
//   instanceName (rw), pluginName (r), pluginKey (r), stash (rw), presetName (rw)
//   bypassed (rw)                  set: parameter 0 to 0 (true) or 1 (false)
//   setParameter(index, value), getParameter(index), getParameterName(index),
//   getParameterDisplay(index, value), getModulatedParameter(index)
//   getNumPresetParameters(), getPresetParametersName(index), presetParameters (rw)
//   settings (rw)                  the settings as JSON text ("" and ignored without settings);
//                                  set: the settings read the text, then every voice hears of it
//   getLayer(), getOwnerInstrument()   the objects of the module's layer and instrument, or null
//   getPanelPresets(expansion, sub), setPanelPreset(expansion, name)   (null expansion: [] /
//                                  nothing), getUserPanelPresets(sub), setUserPanelPreset(name),
//                                  saveUserPanelPreset(folder), getPanelPresetName()
//   getProgramState(), setProgramState(text)
//   getChildModules(name)          uids of the modules whose parent is this one, in uid order;
//                                  with a name, only those of that instance name
// What needs the engine (layer, instrument, panel-preset services, user content) goes through
// the ModuleScriptHost given here (ModuleScriptHost.h; null: the defaults there).
//
// Threading: main thread only (with the scripts).

#include "duktape.h"

namespace Dvk {

class DvkPlugin;
class ModuleScriptHost;

// Binds the module face and links the kinds' prototypes to it; `host` (may be null) must stay
// alive as long as the context. Once per context.
void registerModuleScriptApi(duk_context* ctx, ModuleScriptHost* host);

// Pushes the module's script object (null for none) as its kind: a modulator as DvkModulator,
// an effect, oscillator or MIDI player as that kind, anything else as DvkPlugin, so that a
// module handed to scripts first through a DvkPlugin pointer still gets its kind's members.
void pushModuleScriptObject(duk_context* ctx, const DvkPlugin* module);

} // namespace Dvk
