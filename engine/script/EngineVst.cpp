// Dvk::EngineVst: construction, open and close, parameters and edits, state chunks, the editor
// idle, the vendor request and the engine's hub handlers.

#include "engine/script/EngineVst.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/core/kernels/EngineRandom.h"
#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/EngineModules.h"
#include "engine/model/PluginEvents.h"
#include "engine/model/DvkPlugin.h"
#include "engine/model/PluginFactory.h"
#include "engine/project/DvkProject.h"
#include "engine/project/DvkProjectInstanceEnvironment.h"
#include "engine/project/SettingsCheck.h"
#include "engine/project/TextScrambler.h"
#include "engine/script/ScriptHeap.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/MainThread.h"
#include "framework/core/Platform.h"
#include "framework/core/UndoList.h"

namespace Dvk {

namespace {

std::string fileStem(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot != 0)
        name.erase(dot);
    return name;
}

// A level scaling of the description ("inputLevelScaling", "outputLevelScaling") passes the
// settings check: a factor outside its window (0 .. +24 dB) is not used, the level stays at 1
// and one log line names the key and the value.
float checkedLevelScaling(const Halvern::PluginDescription& description, const char* key) {
    double value = 1.0;
    Halvern::jsonReadDouble(description.getValue(key), value);
    return static_cast<float>(checkedSetting(value, 1.0, "pluginDescription", key, "pluginDescription.json"));
}

// The hub is created before the plug-in base, which takes it over; its instance is the
// plug-in-base part of the engine (a pointer only: the hub reaches it after construction).
PluginEvents* makeHub(Halvern::VstPlugin* self) {
    return new PluginEvents(static_cast<Halvern::IPluginInstance*>(self));
}

// A host may close the plug-in while its editor is still open: the editor's front panel calls
// its scripts and leaves the engine's events as it closes, so it closes while the engine (its
// script context above all) is whole.
void closeOpenEditor(EngineVst& engine) {
    if (AEffEditor* shown = engine.getEditor(); shown != nullptr && shown->isOpen())
        shown->close();
}

} // namespace

// The project's view of the engine: the instance's description, configuration and runner come
// from the hub; the data folder and the preset requests from the engine.
class EngineVst::ProjectEnvironmentAdapter : public DvkProjectInstanceEnvironment {
public:
    explicit ProjectEnvironmentAdapter(EngineVst& engine)
        : DvkProjectInstanceEnvironment(engine.getEvents()), engine(engine) {}
    std::string getDataFolder() const override { return engine.getDataFolder(); }
    // A preset the panel's scripts ask for.
    void requestExpansionPreset(const DvkExpansion& expansion, const std::string& presetPath) override {
        engine.pluginEvents->loadExpansionPreset.raise(const_cast<DvkExpansion*>(&expansion), presetPath);
    }

private:
    EngineVst& engine;
};

// The project's view of the script context: parameter globals and pack scripts.
class EngineVst::ScriptAdapter : public ProjectScriptContext {
public:
    explicit ScriptAdapter(EngineVst& engine) : engine(engine) {}
    void defineGlobalInt(const std::string& name, int32_t value) override { engine.defineGlobalInt(name, value); }
    void runScript(const std::string& /*name*/, const std::string& text) override { engine.evaluate(text); }

private:
    EngineVst& engine;
};

EngineVst::EngineVst(audioMasterCallback host, Halvern::PluginDescription* description,
                     Halvern::ParametersDescription* parameters, ClockFunction clock)
    : DukglueContextOwner(clock),
      Halvern::VstPlugin(host, makeHub(this), description, parameters, nullptr, clock),
      HostProgressNotifier(getEvents()) {
    pluginEvents = static_cast<PluginEvents*>(getEvents());
    // The GUI toolkit has no view idle rate to set: views that want idle time get it at every
    // idle of the editor's frame (CFrame::idle), which the editor's own timers drive.
    GlobalCrypt::instance();
    // The module classes reach the registry and the project through this call, before the
    // registry is filled below and before any project or instrument exists.
    installEngineModules();
    if (isInert()) {
        // Builds nothing. Behind the product's face the host's parameter values are kept (and
        // read back) all the same, as the host sees the product's parameter list.
        if (parameters != nullptr && description->isFaceOnly())
            parameterValues.assign(static_cast<size_t>(std::max(0, parameters->getNumParameters())), 0.0f);
        return;
    }
    PluginFactory::get();
    subscribeHandlers();
    pendingStateCall = getMainTimer()->scheduleCall(this, &EngineVst::applyPendingStateTick,
                                                    kPendingStateIntervalMs, "pendingState");
    reloadDataTimer = std::make_unique<Halvern::MainTimer>(kReloadDataIntervalMs, clock);
    reloadDataCall = reloadDataTimer->scheduleCall(this, &EngineVst::reloadDataTick, kReloadDataIntervalMs, "reloadData");
}

EngineVst::~EngineVst() {
    // The context goes first, not with the script-context base after everything else: while the
    // engine is taken apart no script (a finalizer included) may reach it through `plugin`.
    // A host normally closes the engine before, which has ended the context already.
    closeOpenEditor(*this);
    getMainTimer()->cancelCall(pendingStateCall, false);
    if (reloadDataTimer)
        reloadDataTimer->cancelCall(reloadDataCall, false);
    getMainTimer()->cancelCall(deferredCall, false);
    destroyContext();
    if (Halvern::InternalPlugin* hosted = getEngine()) {
        if (DvkInstrument* instrument = getInstrument())
            instrument->setEngineParameters(nullptr);
        parameterTargets.publish(nullptr);
        setEngine(nullptr);
        hosted->dispose();
    }
    parameterApplier.reset();
    project.reset();
}

// ---- open and close --------------------------------------------------------------------------

VstIntPtr EngineVst::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return VstPlugin::dispatcher(opcode, index, value, ptr, opt);
}

void EngineVst::open() {
    if (getEngine() != nullptr || isInert())
        return;
    firstOpen();
}

void EngineVst::firstOpen() {
    GlobalCrypt::instance();
    const auto hostRate = static_cast<float>(updateSampleRate());
    const VstInt32 hostBlockSize = updateBlockSize();
    sampleRate = 0.0f;
    setSampleRate(hostRate);
    blockSize = 0;
    setBlockSize(hostBlockSize);

    createProject(getDataFilePath());
    setProductName(getPluginDescription()->getName());

    auto* instrument = new HostedInstrument(project.get(), pluginEvents, getPluginDescription(),
                                            GlobalCrypt::getConstant(4));
    instrument->getKeyboardRecord().reset();
    instrument->setEngineParameters(this);
    instrument->setPanelPresetHost(getPanelPresetHost());
    instrument->start();
    setEngine(instrument);
    instrument->makePrimary(true);
    // A deleted module is announced before it is disposed. The instrument's own handler takes
    // it out of its racks, and a layer disposes of the modules it holds there before it
    // announces them; both announce changes that publish anew while the module is still
    // registered. So the engine publishes without the module (and what it holds) first, at the
    // front of the listeners, and again last, after the instrument's handler.
    auto withoutLeaving = [this](const std::string& uid) {
        if (DvkInstrument* hosted = getInstrument())
            onModulesChanged(dynamic_cast<DvkPlugin*>(hosted->getModuleRegistry().find(uid)));
    };
    addCallback(pluginEvents->moduleRemoved, withoutLeaving, true);
    addCallback(pluginEvents->moduleRemoved, withoutLeaving);
    instrument->loadGlobalSettings();
    if (loadsInitialPresetOnOpen())
        loadDefaultState();
}

void EngineVst::createProject(const std::string& path) {
    std::unique_ptr<DvkProject> previous = std::move(project);
    destroyContext();
    if (!projectEnvironment)
        projectEnvironment = std::make_unique<ProjectEnvironmentAdapter>(*this);
    parameterApplier.reset();
    project = std::make_unique<DvkProject>(projectEnvironment.get());
    parameterApplier = std::make_unique<ParameterApplier>(project->getParametersDefinition());
    project->loadProject(path);
    editNotifications = true;
    const Halvern::PluginDescription* description = getPluginDescription();
    setInputGain(checkedLevelScaling(*description, "inputLevelScaling"));
    setOutputGain(checkedLevelScaling(*description, "outputLevelScaling"));
    initContext();
    ScriptAdapter script(*this);
    project->publishParametersToScript(script);
    project->runPackScripts(script);
    parameterValues.resize(static_cast<size_t>(std::max(0, project->getParametersDefinition().getNumParameters())),
                           0.0f);
    previous.reset();
}

void EngineVst::close() {
    closeOpenEditor(*this);
    getMainTimer()->cancelCall(pendingStateCall, false);
    if (reloadDataTimer)
        reloadDataTimer->cancelCall(reloadDataCall, false);
    destroyContext();
    if (DvkInstrument* instrument = getInstrument()) {
        instrument->makePrimary(false);
        instrument->stop();
    }
}

void EngineVst::processReplacing(float** inputs, float** outputs, VstInt32 frames) noexcept {
    try {
        processBlock(inputs, outputs, frames);
    } catch (...) {
        // The host never sees an exception; the outputs hold what was written.
    }
}

void EngineVst::processBlock(float** inputs, float** outputs, VstInt32 frames) {
    VstPlugin::processReplacing(inputs, outputs, frames);
    presetFade.apply(outputs, cEffect.numOutputs, frames, static_cast<double>(sampleRate));
}

// ---- script context --------------------------------------------------------------------------

void EngineVst::initContext() {
    DukglueContextOwner::initContext();
    duk_context* ctx = getContext();
    if (ctx == nullptr)
        return;
    // The engine's classes, the widget classes, the plugin members and the global `plugin`
    // object, the module classes with members of their own and the file-system confinement to
    // the project's content: EngineVstScriptHost.cpp.
    fillScriptContext(ctx);
    wantParametersNotifications = false;
}

void EngineVst::defineGlobalInt(const std::string& name, int32_t value) {
    duk_context* ctx = getContext();
    if (ctx == nullptr)
        return;
    duk_push_global_object(ctx);
    duk_push_int(ctx, value);
    duk_put_prop_lstring(ctx, -2, name.data(), name.size());
    duk_pop(ctx);
}

namespace {

duk_ret_t callPluginMethodUnsafe(duk_context* ctx, void* data) {
    const auto* args = static_cast<const std::pair<const char*, const std::string*>*>(data);
    duk_push_global_object(ctx);
    if (!duk_get_prop_string(ctx, -1, "plugin") || !duk_is_object(ctx, -1))
        return 0;
    duk_push_string(ctx, args->first);
    if (args->second != nullptr) {
        duk_push_lstring(ctx, args->second->data(), args->second->size());
        duk_call_prop(ctx, -3, 1);
    } else {
        duk_call_prop(ctx, -2, 0);
    }
    return 0;
}

} // namespace

void EngineVst::callPluginMethod(const char* method, const std::string* argument) {
    duk_context* ctx = getContext();
    if (ctx == nullptr)
        return;
    // Only when the method exists: a missing callback is not an error.
    duk_push_global_object(ctx);
    bool exists = duk_get_prop_string(ctx, -1, "plugin") && duk_is_object(ctx, -1) &&
                  duk_get_prop_string(ctx, -1, method) && duk_is_function(ctx, -1);
    duk_pop_n(ctx, duk_get_top(ctx));
    if (!exists)
        return;
    const std::pair<const char*, const std::string*> args{method, argument};
    const duk_idx_t top = duk_get_top(ctx);
    duk_safe_call(ctx, callPluginMethodUnsafe, const_cast<void*>(static_cast<const void*>(&args)), 0, 1);
    duk_set_top(ctx, top);
}

// ---- data folder and vendor request ----------------------------------------------------------

std::string EngineVst::getDataFolder() {
    std::string folder = VstPlugin::getDataFolder();
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\'))
        folder += '/';
    return folder;
}

VstIntPtr EngineVst::vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    if (index == kDvkRequest && value == kDvkGetDataFolder) {
        // The request carries no buffer size. The path is written only within the buffer size
        // our hosts give it (kDvkPathBufferSize, Vst24.h); a path that would not fit with its NUL
        // is not written and the answer is 0, so nothing lands past the caller's buffer.
        const std::string folder = getDataFolder();
        return dvkWritePathAnswer(ptr, folder.c_str());
    }
    return VstPlugin::vendorSpecific(index, value, ptr, opt);
}

// ---- instrument ------------------------------------------------------------------------------

DvkInstrument* EngineVst::getInstrument() const {
    return dynamic_cast<DvkInstrument*>(getEngine());
}

DvkPlugin* EngineVst::findPluginByName(const std::string& name) const {
    DvkInstrument* instrument = getInstrument();
    if (instrument == nullptr)
        return nullptr;
    return dynamic_cast<DvkPlugin*>(instrument->getModuleRegistry().find(name));
}

Halvern::MidiKeyboardState* EngineVst::getKeyboardState() {
    auto* hosted = dynamic_cast<HostedInstrument*>(getEngine());
    return hosted != nullptr ? &hosted->getKeyboardRecord() : nullptr;
}

float EngineVst::getModWheelValue() {
    const Halvern::MidiKeyboardState* state = getKeyboardState();
    return state != nullptr ? state->modWheel : 0.0f;
}

float EngineVst::getPitchBendValue() {
    const Halvern::MidiKeyboardState* state = getKeyboardState();
    return state != nullptr ? state->pitchBend : 0.5f;
}

void EngineVst::presetChanged() {
    DvkInstrument* instrument = getInstrument();
    if (project && instrument != nullptr) {
        // Read back from the published modules; while a read replaces them (none published)
        // the values stay as they are until the read's end announces the load again. A state
        // that saved the values gives them back where the modules agree (restoredValue).
        if (const ParameterTargetSnapshot* snapshot = parameterTargets.published()) {
            ParameterApplier& applier = *parameterApplier;
            const std::vector<float> saved = std::move(savedParameterValues);
            savedParameterValues.clear();
            for (int32_t i = 0; i < getNumEngineParameters(); ++i) {
                const auto at = static_cast<size_t>(i);
                parameterValues[at] = at < saved.size() ? applier.restoredValue(snapshot, parameterValues, i, saved[at])
                                                        : applier.getValue(snapshot, parameterValues, i);
            }
        }
    }
    updateDisplay();
    if (instrument != nullptr) {
        instrument->suspendProcessing();
        callPluginMethod("whenPresetChanged", nullptr);
        instrument->resumeProcessing();
    }
}

// ---- hub handlers ----------------------------------------------------------------------------

void EngineVst::subscribeHandlers() {
    PluginEvents& hub = *pluginEvents;
    addCallback(hub.loadQuickSlotPreset, [this](const std::string& name) { loadPresetQueued(name, nullptr, true); });
    addCallback(hub.padLearned, [this](const std::string& text) { callPluginMethod("whenPadLearned", &text); });
    addCallback(hub.getCurrentProject, [this](DvkProject*& out) { out = project.get(); });
    addCallback(hub.loadExpansionPreset,
                [this](DvkExpansion* content, const std::string& path) { loadPresetQueued(path, content, false); });
    addCallback(hub.randomizeParameters,
                [this](const std::string& group, float amount) { randomizeParameters(group, amount); });
    addCallback(hub.evaluateScript, [this](std::string& text) {
        if (getContext() == nullptr)
            return;
        ScriptEvalResult result;
        try {
            result = evaluateScriptText(getContext(), text);
        } catch (const std::exception&) {
            return;
        }
        if (result.ok)
            text = std::move(result.text);
        else
            showScriptError(result.text);
    });
    addCallback(hub.presetLoaded, [this]() { presetChanged(); });
    // Modules added or taken away outside a state read: the parameters must drive the modules
    // the instrument holds now (a read publishes its own at its end).
    addCallback(hub.instrumentChanged, [this](DvkInstrument* changed) {
        if (changed != nullptr && changed == getInstrument())
            onModulesChanged();
    });
}

void EngineVst::onModulesChanged(const DvkPlugin* leaving) {
    DvkInstrument* instrument = getInstrument();
    // A state read publishes the modules it built at its end.
    if (!project || instrument == nullptr || instrument->isLoadingState())
        return;
    publishParameterTargets(leaving);
    parameterApplier->clearTargetCaches();
    project->getParametersDefinition().fillAutomatableCache();
}

void EngineVst::loadPresetQueued(const std::string& path, DvkExpansion* content, bool fromStateStore) {
    getEvents()->getUndoManager().clear();
    DvkInstrument* instrument = getInstrument();
    if (instrument == nullptr)
        return;
    pluginEvents->beforePresetLoad.raise();
    GlobalCrypt::instance();
    const bool wasEnabled = pluginEvents->presetLoaded.isEnabled();
    pluginEvents->presetLoaded.setEnabled(false);
    bool loaded = false;
    {
        // The notes that sound fade out over a few milliseconds before the load cuts them, and
        // the output comes back once the new preset is in place, however the load ends.
        presetFade.fadeOut(sampleRate > 0.0f ? static_cast<double>(blockSize) / static_cast<double>(sampleRate) : 0.0);
        struct Reopen {
            PresetSwitchFade& fade;
            ~Reopen() { fade.reopen(); }
        } reopen{presetFade};
        try {
            loaded = instrument->loadPreset(path, content, fromStateStore);
        } catch (const std::exception& error) {
            // A damaged preset leaves the instrument as the reader left it; the engine goes on.
            fmt::print(stderr, "Preset {} not loaded: {}\n", path, error.what());
        }
    }
    // The preset's name is taken only when it was read: a preset that could not be read
    // leaves the sound as it was, and naming that sound after the unread preset would make a
    // later save store it under the wrong name.
    if (loaded)
        instrument->setPresetName(fileStem(path));
    pluginEvents->presetLoaded.setEnabled(wasEnabled);
    if (wasEnabled)
        pluginEvents->presetLoaded.raise();
    updateDisplay();
}

void EngineVst::randomizeParameters(const std::string& group, float amount) {
    if (!project)
        return;
    ParametersDefinition& definition = project->getParametersDefinition();
    for (int32_t i = 0; i < definition.getNumParameters(); ++i) {
        if (!definition.matchesRandomGroup(i, group))
            continue;
        const float value = getParameter(i);
        VstParameterProperties properties{};
        if (!getParameterProperties(i, &properties))
            continue;
        // The draw comes from the engine's one process-wide generator, which modules share.
        const float r = Halvern::Dsp::randomBipolar();
        float next = value + r * amount;
        if (definition.hasFeature(i, 4))
            next = r < 0.5f ? 0.0f : 1.0f;
        else if (definition.hasFeature(i, 1) && properties.stepFloat > 0.0f)
            next = std::trunc(r / properties.stepFloat + 0.5f) * properties.stepFloat;
        else
            next = std::clamp(next, 0.0f, 1.0f);
        setParameter(i, next);
    }
}

} // namespace Dvk
