// Dvk::EngineVst: the script host. Filling a fresh context (the engine's classes, the `plugin`
// object), the engine operations behind the `plugin` members, and the live engine instances
// that `runOnAllInstances` reaches.
//
// Those are the plug-in objects of the framework's instance tracker (every live plug-in object
// of the process, in the tracker's order), with or without a script context, that are engines
// of the same product: instances of another product in the same process (another plug-in built
// on this engine) never run each other's scripts. Main thread only, like every script; the
// tracker's mutex is held while it is read, because hosts may construct and destroy plug-ins on
// more than one thread.

#include <fmt/format.h>

#include <utility>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/model/PluginEvents.h"
#include "engine/model/DvkPlugin.h"
#include "engine/model/PanelPresets.h"
#include "engine/model/PanelPresetsScriptCall.h"
#include "engine/model/PluginFactory.h"
#include "framework/core/Alerts.h"
#include "framework/core/VstInstancesTracker.h"
#include "engine/project/DvkProject.h"
#include "engine/script/DukException.h"
#include "engine/script/EngineScriptApis.h"
#include "engine/script/EngineVst.h"
#include "engine/script/InstrumentScriptApi.h"
#include "engine/script/LayerScriptApi.h"
#include "engine/script/ModuleScriptHost.h"
#include "engine/script/PanelBindingsHook.h"
#include "engine/script/PluginScriptApi.h"
#include "engine/script/ScriptObjectRegistry.h"
#include "engine/script/ScriptPrototypeRegistry.h"

namespace Dvk {

namespace {

// The engine that a tracked plug-in object is, or none (the tracker holds the addresses of
// plug-in objects, Halvern::VstPlugin).
EngineVst* trackedEngine(const void* tracked) {
    return dynamic_cast<EngineVst*>(const_cast<Halvern::VstPlugin*>(static_cast<const Halvern::VstPlugin*>(tracked)));
}

// The engine instance a module belongs to (through its instrument's hub), or none.
EngineVst* engineOf(DvkPlugin& module) {
    auto* instrument = dynamic_cast<DvkInstrument*>(module.getInstrument());
    PluginEvents* hub = instrument != nullptr ? instrument->getPluginEvents() : nullptr;
    return hub != nullptr ? dynamic_cast<EngineVst*>(hub->getInstance()) : nullptr;
}

// Panel-preset loads of one engine's modules. The callbacks get the module's uid as a string
// argument: no name is ever pasted into script text, where a name holding a quote would run as
// code. A callback that is missing or fails shows its error in the "Script Error" alert.
class EnginePanelPresetHost : public PanelPresetHost {
public:
    explicit EnginePanelPresetHost(EngineVst& engine) : engine(engine) {}

    bool wantsPanelPresetNotifications() const override {
        const Halvern::PluginDescription* description = engine.getPluginDescription();
        return description != nullptr && description->getBool("wantsPanelPresetNotifications", false);
    }
    bool hasScriptListeners() const override {
        const PluginEvents* hub = engine.getPluginEvents();
        return engine.getContext() != nullptr && hub != nullptr && hub->evaluateScript.isEnabled() &&
               hub->evaluateScript.size() > 0;
    }
    void callScriptFunction(const std::string& function, const std::vector<std::string>& arguments) override {
        // A callback that is missing or fails shows its error, as every callback the engine
        // sends to scripts does.
        std::string error;
        callScriptFunctionWithTexts(engine.getContext(), function, arguments, &error);
        if (!error.empty())
            Halvern::messageBox("Script Error", error, 0, false);
    }
    void suspendProcessing() override {
        if (DvkInstrument* instrument = engine.getInstrument())
            instrument->suspendProcessing();
    }
    void resumeProcessing() override {
        if (DvkInstrument* instrument = engine.getInstrument())
            instrument->resumeProcessing();
    }
    FileSystem* getMainPackFileSystem() override {
        DvkProject* project = engine.getProject();
        return project != nullptr ? project->getMainPackFileSystem() : nullptr;
    }

private:
    EngineVst& engine;
};

// The engine's module script host: a module's layer and instrument as their own script objects,
// and its engine's panel-preset host. It holds no state, so one serves every context.
class EngineModuleScriptHost : public ModuleScriptHost {
public:
    void pushLayer(duk_context* ctx, DvkPlugin& module) override {
        pushLayerScriptObject(ctx, dynamic_cast<DvkLayer*>(module.getLayer()));
    }
    void pushInstrument(duk_context* ctx, DvkPlugin& module) override {
        pushInstrumentScriptObject(ctx, dynamic_cast<DvkInstrument*>(module.getInstrument()));
    }
    PanelPresetHost* getPanelPresetHost(DvkPlugin& module) override {
        EngineVst* engine = engineOf(module);
        return engine != nullptr ? engine->getPanelPresetHost() : nullptr;
    }
};

ScriptContextRegistrar& panelScriptRegistrar() {
    static ScriptContextRegistrar registrar = nullptr;
    return registrar;
}

ModuleScriptHost& engineModuleScriptHost() {
    static auto* host = new EngineModuleScriptHost;
    return *host;
}

} // namespace

ScriptContextRegistrar setPanelScriptRegistrar(ScriptContextRegistrar registrar) {
    return std::exchange(panelScriptRegistrar(), registrar);
}

ScriptContextRegistrar getPanelScriptRegistrar() { return panelScriptRegistrar(); }

void EngineVst::fillScriptContext(duk_context* ctx) {
    try {
        ScriptPrototypeRegistry::setBaseClass<DukglueContextOwner, EngineVst>(ctx);
        registerEngineClassScriptApis(ctx, &engineModuleScriptHost());
        if (ScriptContextRegistrar registrar = getPanelScriptRegistrar())
            registrar(ctx);
        registerFileSystemPluginMembers<EngineVst>(ctx);
        registerPluginScriptApi(ctx);
        pushScriptObject<EngineVst>(ctx, this);
        duk_put_global_string(ctx, "plugin");
        // The module factory was made by the constructor; this only makes sure of it.
        PluginFactory::get();
        registerModuleScriptBindings(ctx);
    } catch (const DukException& error) {
        // Duktape ran out of memory while binding: no half-filled context is kept.
        fmt::print(stderr, "Script context not filled: {}\n", error.what());
        destroyContext();
        return;
    }
    getPathConfinement().clear();
    if (project)
        getPathConfinement().allowProjectContent(*project);
}

void EngineVst::destroyContext() {
    DukglueContextOwner::destroyContext();
}

std::string EngineVst::getScriptProductKey() const {
    const Halvern::PluginDescription* description = getPluginDescription();
    if (description == nullptr)
        return {};
    // NUL separators: no field can run into the next.
    return description->getVendorName() + '\0' + description->getName() + '\0' + description->getVstId();
}

std::vector<EngineVst*> EngineVst::getOtherScriptInstances() const {
    const std::string key = getScriptProductKey();
    std::vector<EngineVst*> others;
    const auto lock = Halvern::VstInstancesTracker::lockInstances();
    for (const auto& entry : Halvern::VstInstancesTracker::get()->getEntries()) {
        EngineVst* engine = trackedEngine(entry.second);
        if (engine != nullptr && engine != this && engine->getScriptProductKey() == key)
            others.push_back(engine);
    }
    return others;
}

bool EngineVst::isLiveScriptInstance(const EngineVst* engine) {
    const auto lock = Halvern::VstInstancesTracker::lockInstances();
    const Halvern::VstPlugin* plugin = engine;
    return Halvern::VstInstancesTracker::get()->contains(plugin);
}

std::string EngineVst::getEngineParameterName(int32_t index) {
    if (!project || index < 0 || index >= project->getParametersDefinition().getNumParameters())
        return {};
    if (DvkInstrument* instrument = getInstrument())
        return parameterApplier->getResolvedName(instrument->getModuleRegistry(), index);
    return project->getParametersDefinition().getParameterName(index);
}

std::string EngineVst::getEngineParameterText(int32_t index, float value) {
    DvkInstrument* instrument = getInstrument();
    if (!project || instrument == nullptr || index < 0 || static_cast<size_t>(index) >= parameterValues.size())
        return {};
    return parameterApplier->getDisplayText(instrument->getModuleRegistry(), parameterValues, index, value);
}

void EngineVst::queueScriptMidi(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2) {
    // The plug-in base's handlers post the message to the MIDI-out ring (lock-free, no
    // allocation); the next block hands it to the host and to the instrument.
    // Script MIDI is MIDI output: without the host's MIDI output it is not sent at all (the
    // editor's own notes, which share these events, still reach the instrument).
    Halvern::LocalEvents* hub = getEvents();
    if (hub == nullptr || getHostMidiOut() == nullptr)
        return;
    const auto d1 = static_cast<uint8_t>(data1 & 0x7F);
    const auto d2 = static_cast<uint8_t>(data2 & 0x7F);
    const auto ch = static_cast<uint8_t>(channel & 0x7F);
    if (status == 0x90)
        hub->uiNoteOn.raise(d1, d2, ch, true);
    else if (status == 0xB0)
        hub->uiController.raise(d1, d2, ch, true);
}

bool EngineVst::saveUserPresetNamed(const std::string& name) {
    DvkInstrument* instrument = getInstrument();
    if (instrument == nullptr)
        return false;
    if (!name.empty())
        instrument->setPresetName(name);
    return instrument->savePreset();
}

PanelPresetHost* EngineVst::getPanelPresetHost() {
    if (!panelPresetHost)
        panelPresetHost = std::make_shared<EnginePanelPresetHost>(*this);
    return panelPresetHost.get();
}

std::string EngineVst::evaluateForInstances(const std::string& code) {
    std::string text = code;
    if (pluginEvents == nullptr || !pluginEvents->evaluateScript.isEnabled() || pluginEvents->evaluateScript.size() == 0)
        return text;
    pluginEvents->evaluateScript.raise(text);
    return text;
}

} // namespace Dvk
