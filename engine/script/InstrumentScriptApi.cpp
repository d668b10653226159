/*
 * Binds free functions to the script prototype of DvkInstrument, each taking the Duktape context
 * and the instrument that the script addresses. Plain values are returned and objects are pushed
 * on the context's stack. Parameter queries go through the instrument's project, and look-ups by
 * id go through its module registry with a cast to the kind asked for. Additions either hand the
 * id to a layer, or add the module to the instrument under a fresh id and rename it silently
 * before the script sees it. State, tuning and bend members forward to the instrument.
 */
#include "engine/script/InstrumentScriptApi.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/model/PluginEvents.h"
#include "engine/model/DvkEffect.h"
#include "engine/model/DvkMidiPlayer.h"
#include "engine/model/DvkModulator.h"
#include "engine/model/DvkOsc.h"
#include "engine/model/DvkPlugin.h"
#include "engine/model/DvkUtility.h"
#include "engine/project/DvkExpansion.h"
#include "engine/project/DvkProject.h"
#include "engine/script/LayerScriptApi.h"
#include "engine/script/ModuleScriptApi.h"
#include "engine/script/ScriptContextMembers.h"
#include "engine/script/ScriptObjectRegistry.h"

namespace Dvk {

namespace {

// The project as scripts know it: only a full project (test doubles and a project-less
// instrument have none).
DvkProject* projectOf(DvkInstrument& instrument) {
    // The cast gives null both for an instrument without a project and for a project of another
    // class, so callers need one null test for the two cases.
    return dynamic_cast<DvkProject*>(instrument.getProject());
}

// The result travels on the Duktape stack: it is pushed first, and the default-built return value
// carries nothing of it. The other functions returning ScriptPushedValue work the same way, so
// each path through them has to push exactly one value.
ScriptPushedValue instrumentScriptApiGetProject(duk_context* ctx, DvkInstrument& instrument) {
    pushScriptObject(ctx, projectOf(instrument));
    return {};
}

// ---- the engine parameter list ----------------------------------------------------------------

bool isParameterIndex(DvkProject* project, int32_t index) {
    // The null test must stay first, because the bound is read through the project. With 10
    // parameters, 0 to 9 pass while -1 and 10 fail.
    return project != nullptr && index >= 0 && index < project->getParametersDefinition().getNumParameters();
}

std::string instrumentScriptApiGetParameterName(duk_context*, DvkInstrument& instrument, int32_t index) {
    DvkProject* project = projectOf(instrument);
    return isParameterIndex(project, index) ? project->getParametersDefinition().getParameterName(index)
                                            : std::string();
}

// Only the project is tested here. The index goes to getGroupName as it is, since isParameterIndex
// measures against the number of parameters and not of groups.
std::string getParameterGroupName(duk_context*, DvkInstrument& instrument, int32_t index) {
    DvkProject* project = projectOf(instrument);
    return project != nullptr ? project->getParametersDefinition().getGroupName(index) : std::string();
}

// The failure value is -1 rather than 0, so that a script can tell a bad index from a parameter in
// group 0.
int32_t getParameterGroup(duk_context*, DvkInstrument& instrument, int32_t index) {
    DvkProject* project = projectOf(instrument);
    return isParameterIndex(project, index)
               ? static_cast<int32_t>(project->getParametersDefinition().getParameterGroup(index))
               : -1;
}

// Without a project the count is 0, so a script looping up to it makes no pass.
int32_t getNumParameters(duk_context*, DvkInstrument& instrument) {
    DvkProject* project = projectOf(instrument);
    return project != nullptr ? project->getParametersDefinition().getNumParameters() : 0;
}

int32_t getNumParameterGroups(duk_context*, DvkInstrument& instrument) {
    DvkProject* project = projectOf(instrument);
    return project != nullptr ? project->getParametersDefinition().getNumGroups() : 0;
}

// ---- look-ups by unique id ------------------------------------------------------------------

// The module registered under exactly `id` when it is a K (or derives from one); else none.
template <typename K>
K* findModule(DvkInstrument& instrument, const std::string& id) {
    // An id held by a module of another kind ends as null in the cast, just like an unknown id;
    // callers cannot tell the two apart.
    return dynamic_cast<K*>(instrument.getModuleRegistry().find(id));
}

// K is fixed for each script name at registration. Asking getEffect for the id of a modulator
// therefore gives null, while getModule uses the DvkPlugin base and finds the modulator.
template <typename K>
ScriptPushedValue instrumentScriptApiPushFound(duk_context* ctx, DvkInstrument& instrument, std::string id) {
    pushModuleScriptObject(ctx, findModule<K>(instrument, id));
    return {};
}

// Nothing is removed here: the id is only announced, without a look-up, so listeners must cope
// with ids that name no module. Without a hub the call does nothing.
void instrumentScriptApiRemoveModule(duk_context*, DvkInstrument& instrument, std::string id) {
    if (PluginEvents* events = instrument.getPluginEvents()) {
        events->deleteModule.raise(id); // nobody hears a disabled event
    }
}

// ---- additions --------------------------------------------------------------------------------

// Gives a module added with a fresh id the id the script asked for: "_" is appended while
// another module holds it (as the registry does for every newcomer). Scripts name modules they
// create themselves, so this is no rename the rest of the engine must hear of: the module's
// uid-change event is held back meanwhile.
void takeScriptId(DvkInstrument& instrument, DvkPlugin* module, const std::string& id) {
    // A null module means that the addition failed, and an empty id means that the script has no
    // wish, so the module keeps its fresh id.
    if (module == nullptr || id.empty()) {
        return;
    }
    const Halvern::UidRegistry& registry = instrument.getModuleRegistry();
    std::string target = id;
    // The second test lets the module keep an id it already holds itself. If other modules hold
    // "lfo" and "lfo_", the target grows twice and ends as "lfo__".
    while (registry.contains(target) && registry.find(target) != module) {
        target += "_";
    }
    // Leaving here spares a pointless rename and happens before the event is touched.
    if (target == module->getUid()) {
        return;
    }
    ModuleEvents* events = instrument.getModuleEvents();
    // A guard that puts the event back when the function is left, also when changeUid throws. It
    // restores the earlier state instead of plainly enabling, so an event that was already
    // disabled by a caller stays disabled.
    struct Silence {
        ModuleEvents* events;
        bool wasEnabled;
        ~Silence() {
            if (events != nullptr) {
                events->moduleUidChanged.setEnabled(wasEnabled);
            }
        }
    } silence{events, events != nullptr && events->moduleUidChanged.isEnabled()};
    // This has to come after the guard is built: the guard reads the current state, and would
    // otherwise record false and leave the event disabled for good.
    if (events != nullptr) {
        events->moduleUidChanged.setEnabled(false);
    }
    module->changeUid(target);
}

// Last step of additions made on the instrument itself. The rename comes before the push, so the
// script receives a module that already bears its final id. A null module passes through
// takeScriptId untouched.
template <typename K>
ScriptPushedValue pushAdded(duk_context* ctx, DvkInstrument& instrument, K* module, const std::string& id) {
    takeScriptId(instrument, module, id);
    pushModuleScriptObject(ctx, module);
    return {};
}

ScriptPushedValue addOscillator(duk_context* ctx, DvkInstrument& instrument, std::string type, std::string id,
                                std::string layer) {
    // Oscillators live in layers only.
    DvkLayer* target = layer.empty() ? nullptr : findModule<DvkLayer>(instrument, layer);
    // An empty layer and a uid that names no layer both end here as null. The layer receives the
    // wanted id directly, so takeScriptId is not involved.
    pushModuleScriptObject(ctx, target != nullptr ? target->addOscillator(type, id) : nullptr);
    return {};
}

ScriptPushedValue addEffect(duk_context* ctx, DvkInstrument& instrument, std::string type, std::string id,
                            std::string layer) {
    if (layer.empty()) {
        // The empty string makes the instrument choose a fresh id; the script's id is applied
        // afterwards by pushAdded.
        return pushAdded(ctx, instrument, instrument.addEffect(type, std::string()), id);
    }
    // A uid that names no layer gives null and does not fall back to the instrument's own rack, so
    // a mistyped layer adds nothing.
    DvkLayer* target = findModule<DvkLayer>(instrument, layer);
    pushModuleScriptObject(ctx, target != nullptr ? target->addEffect(type, id) : nullptr);
    return {};
}

ScriptPushedValue addModulator(duk_context* ctx, DvkInstrument& instrument, std::string type, std::string id,
                               std::string layer) {
    if (layer.empty()) {
        // As with effects, the id is left out of the addition and applied by the silent rename. An
        // empty id leaves the modulator with the one it was given.
        return pushAdded(ctx, instrument, instrument.addModulator(type, std::string()), id);
    }
    DvkLayer* target = findModule<DvkLayer>(instrument, layer);
    pushModuleScriptObject(ctx, target != nullptr ? target->addModulator(type, id) : nullptr);
    return {};
}

ScriptPushedValue addMidiPlayer(duk_context* ctx, DvkInstrument& instrument, std::string type, std::string id,
                                std::string layer) {
    if (layer.empty()) {
        return pushAdded(ctx, instrument, instrument.addMidiPlayer(type, std::string()), id);
    }
    // The cast inside findModule matters here: the uid of an existing module that is not a layer
    // counts as no layer.
    DvkLayer* target = findModule<DvkLayer>(instrument, layer);
    pushModuleScriptObject(ctx, target != nullptr ? target->addMidiPlayer(type, id) : nullptr);
    return {};
}

// There is no layer argument, so a utility goes to the instrument in each case.
ScriptPushedValue addUtility(duk_context* ctx, DvkInstrument& instrument, std::string type, std::string id) {
    return pushAdded(ctx, instrument, instrument.addUtility(type, std::string()), id);
}

// Every layer is of the one layer kind, so the type text is not used.
ScriptPushedValue addLayer(duk_context* ctx, DvkInstrument& instrument, std::string /*type*/, std::string id) {
    // The type remains in the signature because scripts pass it first; dropping it would turn the
    // id into the first argument and break existing calls.
    return pushAdded(ctx, instrument, instrument.addLayer(std::string()), id);
}

// ---- the instrument's state ----------------------------------------------------------------------

std::vector<std::string> instrumentScriptApiGetTags(duk_context*, DvkInstrument& instrument) {
    // The list is returned by value, so a script that pushes an entry onto the array it read
    // changes only its copy. It must assign the whole array back to tags.
    return instrument.getTags();
}

void instrumentScriptApiSetTags(duk_context*, DvkInstrument& instrument, std::vector<std::string> tags) {
    instrument.setTags(std::move(tags));
}

// Writes "presets/<preset name>-params.dvkp" into the user content; the content reports a
// failed write in its own alert.
void saveParamsState(duk_context*, DvkInstrument& instrument) {
    instrument.saveParamsState();
}

std::string instrumentScriptApiGetStash(duk_context*, DvkInstrument& instrument) {
    return instrument.getStash();
}

void instrumentScriptApiSetStash(duk_context*, DvkInstrument& instrument, std::string text) {
    instrument.setStash(text);
}

std::string getCurrentPresetSourceProject(duk_context*, DvkInstrument& instrument) {
    return instrument.getCurrentPresetSourceProject();
}

// The content is no module, so it is pushed with pushScriptObject, as the project is, and not with
// pushModuleScriptObject.
ScriptPushedValue getCurrentPresetExpansion(duk_context* ctx, DvkInstrument& instrument) {
    pushScriptObject(ctx, instrument.getCurrentContent());
    return {};
}

// ---- tuning and pitch bend --------------------------------------------------------------------

std::string getTuningScale(duk_context*, DvkInstrument& instrument) {
    // Reading and writing this property are not symmetric: a read gives the scale's name, whereas
    // setTuningScale takes a file path. A value read earlier is therefore not fit for restoring
    // the scale.
    const Halvern::TuningScale* scale = instrument.getTuningScale();
    return scale != nullptr ? scale->getName() : std::string();
}

std::string getTuningDescription(duk_context*, DvkInstrument& instrument) {
    const Halvern::TuningScale* scale = instrument.getTuningScale();
    return scale != nullptr ? scale->getDescription() : std::string();
}

int32_t getTuningBaseNote(duk_context*, DvkInstrument& instrument) {
    const Halvern::TuningScale* scale = instrument.getTuningScale();
    // Without a scale the answer is 0, which is also a possible note number; an empty tuningScale
    // is no certain sign either, as a name may be empty.
    return scale != nullptr ? scale->getBaseNote() : 0;
}

float getTuningBaseFrequency(duk_context*, DvkInstrument& instrument) {
    const Halvern::TuningScale* scale = instrument.getTuningScale();
    // 0.0 stands for no scale, so a script that divides by this value has to test it first.
    return scale != nullptr ? scale->getBaseFrequency() : 0.0f;
}

float getMasterFineTune(duk_context*, DvkInstrument& instrument) {
    return instrument.getMasterFineTune();
}

int32_t getBendUp(duk_context*, DvkInstrument& instrument) {
    return instrument.getBendUp();
}

int32_t getBendDown(duk_context*, DvkInstrument& instrument) {
    return instrument.getBendDown();
}

bool getBendLocked(duk_context*, DvkInstrument& instrument) {
    return instrument.isBendLocked();
}

int32_t getBendSteps(duk_context*, DvkInstrument& instrument) {
    return instrument.getBendSteps();
}

// The setters below store their value in the product configuration too (the instrument does);
// a scale file that cannot be loaded leaves the scale, the configuration and the listeners as
// they were.
void setTuningScale(duk_context*, DvkInstrument& instrument, std::string path) {
    // Nothing is returned, so a script notices a failed load only by reading the tuning properties
    // again.
    instrument.setTuningScale(path);
}

// The number is forwarded without a range check, as in the other numeric setters below; any limit
// has to come from the instrument.
void setTuningBaseNote(duk_context*, DvkInstrument& instrument, int32_t note) {
    instrument.setTuningBaseNote(note);
}

void setTuningBaseFrequency(duk_context*, DvkInstrument& instrument, float hz) {
    instrument.setTuningBaseFrequency(hz);
}

bool getTuningLocked(duk_context*, DvkInstrument& instrument) {
    return instrument.isTuningLocked();
}

// The tuning setters in this group do not consult the lock before they forward a value.
void setTuningLocked(duk_context*, DvkInstrument& instrument, bool locked) {
    instrument.setTuningLocked(locked);
}

void setMasterFineTune(duk_context*, DvkInstrument& instrument, float semitones) {
    instrument.setMasterFineTune(semitones);
}

void setBendUp(duk_context*, DvkInstrument& instrument, int32_t range) {
    instrument.setBendUp(range);
}

void setBendDown(duk_context*, DvkInstrument& instrument, int32_t range) {
    instrument.setBendDown(range);
}

void setBendLocked(duk_context*, DvkInstrument& instrument, bool locked) {
    instrument.setBendLocked(locked);
}

void setBendSteps(duk_context*, DvkInstrument& instrument, int32_t steps) {
    instrument.setBendSteps(steps);
}

} // namespace

void registerInstrumentScriptApi(duk_context* ctx) {
    using T = DvkInstrument;
    // A null setter makes a property read-only. The quoted names are what scripts use, so changing
    // one breaks scripts, whereas the C++ functions can be renamed freely.
    registerScriptContextProperty<T>(ctx, &instrumentScriptApiGetProject, nullptr, "project");
    registerScriptContextProperty<T>(ctx, &instrumentScriptApiGetTags, &instrumentScriptApiSetTags, "tags");
    registerScriptContextMethod<T>(ctx, &instrumentScriptApiGetParameterName, "getParameterName");
    registerScriptContextMethod<T>(ctx, &getParameterGroupName, "getParameterGroupName");
    registerScriptContextMethod<T>(ctx, &getParameterGroup, "getParameterGroup");
    registerScriptContextProperty<T>(ctx, &getNumParameters, nullptr, "numParameters");
    registerScriptContextProperty<T>(ctx, &getNumParameterGroups, nullptr, "numParameterGroups");
    registerScriptContextMethod<T>(ctx, &saveParamsState, "saveParamsState");
    // One template serves the seven look-ups; the type argument alone decides which kinds a name
    // accepts. A new kind needs only another line here.
    registerScriptContextMethod<T>(ctx, &instrumentScriptApiPushFound<DvkPlugin>, "getModule");
    registerScriptContextMethod<T>(ctx, &instrumentScriptApiPushFound<DvkModulator>, "getModulator");
    registerScriptContextMethod<T>(ctx, &instrumentScriptApiPushFound<DvkOsc>, "getOscillator");
    registerScriptContextMethod<T>(ctx, &instrumentScriptApiPushFound<DvkEffect>, "getEffect");
    registerScriptContextMethod<T>(ctx, &instrumentScriptApiPushFound<DvkMidiPlayer>, "getMidiPlayer");
    registerScriptContextMethod<T>(ctx, &instrumentScriptApiPushFound<DvkUtility>, "getUtility");
    registerScriptContextMethod<T>(ctx, &instrumentScriptApiPushFound<DvkLayer>, "getLayer");
    registerScriptContextMethod<T>(ctx, &instrumentScriptApiRemoveModule, "removeModule");
    registerScriptContextMethod<T>(ctx, &addOscillator, "addOscillator");
    registerScriptContextMethod<T>(ctx, &addEffect, "addEffect");
    registerScriptContextMethod<T>(ctx, &addModulator, "addModulator");
    registerScriptContextMethod<T>(ctx, &addMidiPlayer, "addMidiPlayer");
    registerScriptContextMethod<T>(ctx, &addUtility, "addUtility");
    registerScriptContextMethod<T>(ctx, &addLayer, "addLayer");
    registerScriptContextProperty<T>(ctx, &instrumentScriptApiGetStash, &instrumentScriptApiSetStash, "stash");
    registerScriptContextProperty<T>(ctx, &getCurrentPresetSourceProject, nullptr, "currentPresetSourceProject");
    registerScriptContextProperty<T>(ctx, &getCurrentPresetExpansion, nullptr, "currentPresetExpansion");
    // Getter and setter must agree with the property's meaning on both sides; here the types match
    // although one side is a name and the other a path.
    registerScriptContextProperty<T>(ctx, &getTuningScale, &setTuningScale, "tuningScale");
    registerScriptContextProperty<T>(ctx, &getTuningDescription, nullptr, "tuningDescription");
    registerScriptContextProperty<T>(ctx, &getTuningBaseNote, &setTuningBaseNote, "tuningBaseNote");
    registerScriptContextProperty<T>(ctx, &getTuningBaseFrequency, &setTuningBaseFrequency, "tuningBaseFrequency");
    registerScriptContextProperty<T>(ctx, &getTuningLocked, &setTuningLocked, "tuningLocked");
    registerScriptContextProperty<T>(ctx, &getMasterFineTune, &setMasterFineTune, "masterFineTune");
    registerScriptContextProperty<T>(ctx, &getBendUp, &setBendUp, "bendUp");
    registerScriptContextProperty<T>(ctx, &getBendDown, &setBendDown, "bendDown");
    registerScriptContextProperty<T>(ctx, &getBendLocked, &setBendLocked, "bendLocked");
    registerScriptContextProperty<T>(ctx, &getBendSteps, &setBendSteps, "bendSteps");
}

void pushInstrumentScriptObject(duk_context* ctx, const DvkInstrument* instrument) {
    pushScriptObject(ctx, instrument);
}

} // namespace Dvk
