#pragma once
// The script face of the engine instance: the members of the global `plugin` object, bound on
// the prototype of `Dvk::EngineVst` (whose own prototype is the one of DukglueContextOwner, so
// `plugin.createTimer` works; `createFilesystem` and `destroyFilesystem` come from
// ScriptFileSystems.h).
//
// Members (r: read-only property, rw: read-write property, the rest are methods):
//   parameters   getParameterName(i), getParameterDisplay(i, value), getParameterNumSteps(i),
//                getParameter(i), setParameter(i, value), setParameterAutomated(i, value),
//                enableParameterAutomation(i, on), isParameterAutomationEnabled(i),
//                wantParametersNotifications (rw)
//   presets      programName (rw), loadUserPreset(name), saveUserPreset(name),
//                loadQuickSlotPreset(slot), saveQuickSlotPreset(slot),
//                getQuickSlotPresetName(slot), randomizePreset(group, amount), tags (rw),
//                stash (rw)
//   settings     getConfigurationProperty(key, default), setConfigurationProperty(key, value),
//                writeConfiguration(), getPluginDescriptionProperty(key, default),
//                installDirectory (r), version (r), getVersion(), updateServer (r),
//                isTessaform (r), oversampling (rw), bendRangeUp (rw), bendRangeDown (rw)
//   modules      project (r), instrument (r), getModule / getModulator / getOscillator /
//                getEffect / getMidiPlayer / getLayer(uid), findModules(pattern),
//                removeModule(uid), numExpansions (r), getExpansion(i), getExpansionById(id),
//                numUserInstruments (r), getUserInstrument(i), reloadUserInstruments()
//   other        getRemoteFile(address) (always ""), sendMidiCC(channel, controller, value),
//                sendNoteOn(channel, note, velocity), runOnAllInstances(code, mode)
//
// Failed look-ups (an unknown uid, a module of another kind, an index outside a list) answer
// null, "" or -1 and report nothing. Members that reach the instrument while there is none
// (the pack's scripts run before it exists) answer null, "", 0 or false and their setters do
// nothing. Configuration texts that are not strings (numbers, booleans) are answered as their
// JSON text, written without the process locale. Wrong argument types raise the binding
// layer's TypeErrors before anything runs.
//
// runOnAllInstances(code, mode) runs `code` in the other live instances of the same product
// (another product's instances in the process are never reached), in the instance tracker's
// order, each as its evaluateScript listener does (an instance without a context gives the code
// back as it is), and answers their result texts; mode 1 adds this instance's result first,
// mode 2 last.
//
// Threading: main thread only (with the scripts). sendNoteOn and sendMidiCC post to the
// plug-in's lock-free MIDI-out ring, which the audio thread empties at the next block without
// allocating.

#include "duktape.h"

namespace Dvk {

// Binds every member above on the EngineVst prototype. Once per context.
void registerPluginScriptApi(duk_context* ctx);

} // namespace Dvk
