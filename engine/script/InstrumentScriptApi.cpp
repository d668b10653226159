#include "engine/script/InstrumentScriptApi.h"

#include <cstdint>
#include <string>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/instrument/PluginEvents.h"
#include "engine/model/DvkEffect.h"
#include "engine/model/DvkMidiPlayer.h"
#include "engine/model/DvkModulator.h"
#include "engine/model/DvkOsc.h"
#include "engine/model/DvkPlugin.h"
#include "engine/model/DvkUtility.h"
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
    return dynamic_cast<DvkProject*>(instrument.getProject());
}

ScriptPushedValue getProject(duk_context* ctx, DvkInstrument& instrument) {
    pushScriptObject(ctx, projectOf(instrument));
    return {};
}

// ---- the engine parameter list ----------------------------------------------------------------

bool isParameterIndex(DvkProject* project, int32_t index) {
    return project != nullptr && index >= 0 && index < project->getParametersDefinition().getNumParameters();
}

std::string getParameterName(duk_context*, DvkInstrument& instrument, int32_t index) {
    DvkProject* project = projectOf(instrument);
    return isParameterIndex(project, index) ? project->getParametersDefinition().getParameterName(index)
                                            : std::string();
}

std::string getParameterGroupName(duk_context*, DvkInstrument& instrument, int32_t index) {
    DvkProject* project = projectOf(instrument);
    return project != nullptr ? project->getParametersDefinition().getGroupName(index) : std::string();
}

int32_t getParameterGroup(duk_context*, DvkInstrument& instrument, int32_t index) {
    DvkProject* project = projectOf(instrument);
    return isParameterIndex(project, index)
               ? static_cast<int32_t>(project->getParametersDefinition().getParameterGroup(index))
               : -1;
}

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
    return dynamic_cast<K*>(instrument.getModuleRegistry().find(id));
}

template <typename K>
ScriptPushedValue pushFound(duk_context* ctx, DvkInstrument& instrument, std::string id) {
    pushModuleScriptObject(ctx, findModule<K>(instrument, id));
    return {};
}

void removeModule(duk_context*, DvkInstrument& instrument, std::string id) {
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
    if (module == nullptr || id.empty()) {
        return;
    }
    const Halvern::UidRegistry& registry = instrument.getModuleRegistry();
    std::string target = id;
    while (registry.contains(target) && registry.find(target) != module) {
        target += "_";
    }
    if (target == module->getUid()) {
        return;
    }
    ModuleEvents* events = instrument.getModuleEvents();
    struct Silence {
        ModuleEvents* events;
        bool wasEnabled;
        ~Silence() {
            if (events != nullptr) {
                events->moduleUidChanged.setEnabled(wasEnabled);
            }
        }
    } silence{events, events != nullptr && events->moduleUidChanged.isEnabled()};
    if (events != nullptr) {
        events->moduleUidChanged.setEnabled(false);
    }
    module->changeUid(target);
}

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
    pushModuleScriptObject(ctx, target != nullptr ? target->addOscillator(type, id) : nullptr);
    return {};
}

ScriptPushedValue addEffect(duk_context* ctx, DvkInstrument& instrument, std::string type, std::string id,
                            std::string layer) {
    if (layer.empty()) {
        return pushAdded(ctx, instrument, instrument.addEffect(type, std::string()), id);
    }
    DvkLayer* target = findModule<DvkLayer>(instrument, layer);
    pushModuleScriptObject(ctx, target != nullptr ? target->addEffect(type, id) : nullptr);
    return {};
}

ScriptPushedValue addModulator(duk_context* ctx, DvkInstrument& instrument, std::string type, std::string id,
                               std::string layer) {
    if (layer.empty()) {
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
    DvkLayer* target = findModule<DvkLayer>(instrument, layer);
    pushModuleScriptObject(ctx, target != nullptr ? target->addMidiPlayer(type, id) : nullptr);
    return {};
}

ScriptPushedValue addUtility(duk_context* ctx, DvkInstrument& instrument, std::string type, std::string id) {
    return pushAdded(ctx, instrument, instrument.addUtility(type, std::string()), id);
}

// Every layer is of the one layer kind, so the type text is not used.
ScriptPushedValue addLayer(duk_context* ctx, DvkInstrument& instrument, std::string /*type*/, std::string id) {
    return pushAdded(ctx, instrument, instrument.addLayer(std::string()), id);
}

// ---- tuning and pitch bend --------------------------------------------------------------------

std::string getTuningScale(duk_context*, DvkInstrument& instrument) {
    const Halvern::TuningScale* scale = instrument.getTuningScale();
    return scale != nullptr ? scale->getName() : std::string();
}

std::string getTuningDescription(duk_context*, DvkInstrument& instrument) {
    const Halvern::TuningScale* scale = instrument.getTuningScale();
    return scale != nullptr ? scale->getDescription() : std::string();
}

int32_t getTuningBaseNote(duk_context*, DvkInstrument& instrument) {
    const Halvern::TuningScale* scale = instrument.getTuningScale();
    return scale != nullptr ? scale->getBaseNote() : 0;
}

float getTuningBaseFrequency(duk_context*, DvkInstrument& instrument) {
    const Halvern::TuningScale* scale = instrument.getTuningScale();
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

} // namespace

void registerInstrumentScriptApi(duk_context* ctx) {
    using T = DvkInstrument;
    registerScriptContextProperty<T>(ctx, &getProject, nullptr, "project");
    registerScriptContextMethod<T>(ctx, &getParameterName, "getParameterName");
    registerScriptContextMethod<T>(ctx, &getParameterGroupName, "getParameterGroupName");
    registerScriptContextMethod<T>(ctx, &getParameterGroup, "getParameterGroup");
    registerScriptContextProperty<T>(ctx, &getNumParameters, nullptr, "numParameters");
    registerScriptContextProperty<T>(ctx, &getNumParameterGroups, nullptr, "numParameterGroups");
    registerScriptContextMethod<T>(ctx, &pushFound<DvkPlugin>, "getModule");
    registerScriptContextMethod<T>(ctx, &pushFound<DvkModulator>, "getModulator");
    registerScriptContextMethod<T>(ctx, &pushFound<DvkOsc>, "getOscillator");
    registerScriptContextMethod<T>(ctx, &pushFound<DvkEffect>, "getEffect");
    registerScriptContextMethod<T>(ctx, &pushFound<DvkMidiPlayer>, "getMidiPlayer");
    registerScriptContextMethod<T>(ctx, &pushFound<DvkUtility>, "getUtility");
    registerScriptContextMethod<T>(ctx, &pushFound<DvkLayer>, "getLayer");
    registerScriptContextMethod<T>(ctx, &removeModule, "removeModule");
    registerScriptContextMethod<T>(ctx, &addOscillator, "addOscillator");
    registerScriptContextMethod<T>(ctx, &addEffect, "addEffect");
    registerScriptContextMethod<T>(ctx, &addModulator, "addModulator");
    registerScriptContextMethod<T>(ctx, &addMidiPlayer, "addMidiPlayer");
    registerScriptContextMethod<T>(ctx, &addUtility, "addUtility");
    registerScriptContextMethod<T>(ctx, &addLayer, "addLayer");
    registerScriptContextProperty<T>(ctx, &getTuningScale, nullptr, "tuningScale");
    registerScriptContextProperty<T>(ctx, &getTuningDescription, nullptr, "tuningDescription");
    registerScriptContextProperty<T>(ctx, &getTuningBaseNote, nullptr, "tuningBaseNote");
    registerScriptContextProperty<T>(ctx, &getTuningBaseFrequency, nullptr, "tuningBaseFrequency");
    registerScriptContextProperty<T>(ctx, &getMasterFineTune, nullptr, "masterFineTune");
    registerScriptContextProperty<T>(ctx, &getBendUp, nullptr, "bendUp");
    registerScriptContextProperty<T>(ctx, &getBendDown, nullptr, "bendDown");
    registerScriptContextProperty<T>(ctx, &getBendLocked, nullptr, "bendLocked");
    registerScriptContextProperty<T>(ctx, &getBendSteps, nullptr, "bendSteps");
}

void pushInstrumentScriptObject(duk_context* ctx, const DvkInstrument* instrument) {
    pushScriptObject(ctx, instrument);
}

} // namespace Dvk
