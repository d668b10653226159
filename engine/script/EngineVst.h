#pragma once
// Dvk::EngineVst: the synth engine seen as a VST 2.4 plug-in. The product class derives from it
// and answers the data folder and the data file path; the shell's in-process host drives it.
//
// Two stages: the constructor creates the event hub, the plug-in base and the progress table
// and subscribes the engine's seven hub handlers; the first effOpen (when the host knows the
// sample rate and block size) creates the project, the script context (with one global per
// engine parameter and the pack's scripts run), the parameter-value array and the instrument
// (`Halvern::KeyboardStateMidiProcessor<DvkInstrument>`, "@DvInstrument"), starts it, hosts
// it, makes it primary and loads its global settings and initial preset. Later opens do
// nothing. A description without "name", or one that is only the product's face (the data pack
// is missing or damaged), gives an inert engine that never builds anything; it keeps the state
// a host sets and hands it back unchanged (see Halvern::VstPlugin), and behind a face it keeps
// the host's parameter values too.
//
// Parameters: one flat list, the engine parameters of the pack's "parameters.json"; each value
// (0..1) lives in `parameterValues` and the project's parameter definition maps it onto module
// parameters. Edits from the editor or scripts go beginEdit, setParameterAutomated, endEdit.
//
// State chunks: the hosted instrument's state text (deflated when the description asks for
// it). A chunk set off the main thread is parked by the plug-in base and applied on the main
// thread by the next main-thread setChunk, the editor idle or the engine's 100 ms main-timer
// call, whichever comes first; a getChunk while one is parked answers the parked chunk.
//
// Threading:
// - main thread: construction, open, close, destruction, editor, UI idle, the main-timer calls,
//   every script evaluation, state application (under `engineMutex`), preset loads (each first
//   waits, while the host processes on its audio thread, for the old sound to fade out there:
//   PresetSwitchFade).
// - audio thread: processReplacing (the base's processing mutex; exceptions never leave it).
// - any thread: setParameter / setParameterValue (scripts are told through the main-thread
//   ring, never evaluated off the main thread), getParameter, refreshParameter (writes the
//   value array and the changed bits only), getChunk (reads the instrument's state without
//   `engineMutex`; runs no script), setChunk (off the main thread it only parks the text).
//   The modules that parameter values reach come from `parameterTargets`, a snapshot the main
//   thread publishes whenever the modules change and retires only after its readers left; a
//   state read withdraws it before it disposes of the old modules.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/instrument/EngineParameterAccess.h"
#include "engine/model/ParameterApplier.h"
#include "engine/script/DukglueContextOwner.h"
#include "engine/script/EngineVstParameterSnapshot.h"
#include "engine/script/HostProgressNotifier.h"
#include "engine/script/PresetSwitchFade.h"
#include "engine/script/ScriptFileSystems.h"
#include "framework/core/KeyboardStateMidiProcessor.h"
#include "framework/core/VstPlugin.h"
#include "framework/core/Realtime.h"

namespace Dvk {

class DvkExpansion;
class DvkInstrument;
class DvkPlugin;
class DvkProject;
class PanelPresetHost;
class PluginEvents;
class ProjectEnvironment;

// The engine is also its instrument's `EngineParameterAccess`: the parameters form of the
// instrument document saves and restores the engine parameters through it. The engine binds
// itself to the instrument it creates and unbinds before it disposes of it.
// DukglueContextOwner stays the first base (scripts reach the engine through it); the file
// systems of scripts come last.
class EngineVst : public DukglueContextOwner,
                  public Halvern::VstPlugin,
                  public HostProgressNotifier,
                  public EngineParameterAccess,
                  public ScriptFileSystems {
public:
    using HostedInstrument = Halvern::KeyboardStateMidiProcessor<DvkInstrument>;
    // The standard text requests (getParameterDisplay...) cut their texts to this many bytes
    // with the NUL: the VST 2.4 parameter-text convention (kVstMaxParamStrLen) that every host
    // sizes its buffer for at least. The 'dvk6' request of an in-process host gets them whole.
    static constexpr size_t kDisplayBufferSize = kVstMaxParamStrLen;
    static constexpr uint32_t kPendingStateIntervalMs = 100;
    // The engine idle of modules that reload data (flag 0x800): raised on the main thread at
    // this interval, whether or not the editor is open. It runs on a main-thread timer of its own
    // with this period (the plug-in's main timer ticks every 100 ms).
    static constexpr uint32_t kReloadDataIntervalMs = 50;
    // The timer of the reload-data idle (null in an inert engine); tests fire it.
    Halvern::MainTimer* getReloadDataTimer() const noexcept { return reloadDataTimer.get(); }

    // `description` and `parameters` (the host-facing parameter list) are not owned and must
    // outlive the engine. `clock` drives the main timer (tests inject one).
    EngineVst(audioMasterCallback host, Halvern::PluginDescription* description,
              Halvern::ParametersDescription* parameters, ClockFunction clock = {});
    ~EngineVst() override;

    // ---- product hooks ------------------------------------------------------------------------
    // The data pack's path: the product answers its data folder joined with its data file name.
    virtual std::string getDataFilePath() = 0;
    virtual bool loadsInitialPresetOnOpen() { return true; }
    // The version text the product sets (script property `version`).
    void setVersionText(const std::string& text) { versionText = text; }
    const std::string& getVersionText() const { return versionText; }

    // ---- script context -----------------------------------------------------------------------
    // Creates the context and the global `plugin` object.
    void initContext() override;

    // ---- plug-in face -------------------------------------------------------------------------
    // The data folder with a trailing "/".
    std::string getDataFolder() override;
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;
    void open() override;
    void close() override;
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) noexcept ZORV_NONBLOCKING override;

    float getParameter(VstInt32 index) override;
    void setParameter(VstInt32 index, float value) override;
    // = setParameterValue: applies the value to the modules and stores it (also the
    // instrument's parameter setter while it reads a parameters document).
    void setEngineParameter(int32_t index, float value) override;
    void setParameterValue(int32_t index, float value);
    void refreshParameter(int32_t index) override;
    // The display text of the parameter list (the target module's text of the value, with the
    // parameter's unit); empty without a project or an instrument.
    std::string getParameterDisplayText(VstInt32 index, const float* value) override;
    // The parameter list's parsing of typed text (the target module's reading of it).
    bool parseParameterText(VstInt32 index, const std::string& text, float& value) override;
    // What a host steps the parameter through (ParameterApplier::getHostNumSteps); 0 without an
    // instrument.
    int32_t getParameterStepCount(VstInt32 index) override;
    bool canParameterBeAutomated(VstInt32 index) override;
    bool beginEdit(VstInt32 index) override;
    bool endEdit(VstInt32 index) override;
    int32_t getParameterNumSteps(int32_t index);

    // ---- EngineParameterAccess (main thread) ---------------------------------------------------
    int32_t getNumEngineParameters() const override { return static_cast<int32_t>(parameterValues.size()); }
    float getEngineParameter(int32_t index) const override;
    // ParameterApplier::restoredValue of the current value over the published modules (any
    // thread; the current value while none are published).
    float getSavedEngineParameter(int32_t index) const override;
    float getEngineParameterDefault(int32_t index) const override;
    void keepSavedEngineParameters(std::vector<float> values) override { savedParameterValues = std::move(values); }
    void dropParameterTargets() override;
    void rebindParameterTargets() override;
    void clearParameterChanges() override;
    // The parameter list's relations and triggers at the instrument's control tick: a relation
    // due refreshes its destination, tells the host of it (automation, or a begin and end of an
    // edit) or asks for a host display update, which the next UI idle sends.
    void onControlTick() noexcept override;

    Halvern::MidiKeyboardState* getKeyboardState() override;
    float getModWheelValue() override;
    float getPitchBendValue() override;

    bool wantsUiIdle() override { return true; }
    bool openEditor(void* window) override;
    bool onUiIdle(void*& userData) override;

    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) override;
    // applyStateText: the base's state-text application under `engineMutex`.
    bool setStateFromText(const std::string& text) override;
    // loadInitialPreset.
    bool loadDefaultState() override;
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // ---- engine operations --------------------------------------------------------------------
    DvkInstrument* getInstrument() const;
    DvkProject* getProject() const { return project.get(); }
    PluginEvents* getPluginEvents() const { return pluginEvents; }
    DvkPlugin* findPluginByName(const std::string& name) const;
    // After a preset load: values read back, host display refreshed, scripts told.
    void presetChanged();
    // The modules the engine parameters drive, as parameter-applying threads read them.
    const EngineVstParameterSnapshot& getParameterTargets() const { return parameterTargets; }
    // The queued preset load of the hub handlers.
    void loadPresetQueued(const std::string& path, DvkExpansion* content, bool fromStateStore);
    void randomizeParameters(const std::string& group, float amount);
    // Tells scripts of a value: the text "plugin.whenParameterChanged(i,v)" goes to the hub's
    // evaluateScript, at once on the main thread, else through the instance's lock-free ring
    // towards the main thread (real-time safe; when the ring is full its oldest message is
    // dropped). Nothing unless wanted, nor for a non-finite value (it has no script text).
    void notifyScript(int32_t index, float value);
    void setWantParametersNotifications(bool on) { wantParametersNotifications = on; }
    bool getWantParametersNotifications() const { return wantParametersNotifications; }

    // ---- the script host (EngineVstScriptHost.cpp) ----------------------------------------------
    // What the `plugin` script object (PluginScriptApi.h) needs of the engine, and the live
    // instances of its product. Main thread only, like every script; the MIDI requests only
    // post to the lock-free MIDI-out ring.
    //
    // Fills a fresh context: every engine class, the `plugin` members, the global `plugin`
    // (this engine's script object), the file-system confinement to the project's content.
    void fillScriptContext(duk_context* ctx);
    // Ends the context (DukglueContextOwner's operation).
    void destroyContext() override;
    // What makes two instances one product: vendor, name and plug-in id of the description.
    std::string getScriptProductKey() const;
    // The other live engine instances of the same product, with or without a script context,
    // in the order of the framework's instance tracker.
    std::vector<EngineVst*> getOtherScriptInstances() const;
    // Whether `engine` is a live plug-in object now (in the instance tracker).
    static bool isLiveScriptInstance(const EngineVst* engine);
    // The engine parameter's name (the list's, else the driven module parameter's) and the
    // display text of `value` for it; "" outside the list.
    std::string getEngineParameterName(int32_t index);
    std::string getEngineParameterText(int32_t index, float value);
    // Queues a channel message (status 0x90 or 0xB0) for the next block's MIDI output and the
    // instrument: the three bytes masked to 7 bits. Nothing without MIDI output.
    void queueScriptMidi(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2);
    // When `name` is not empty it becomes the preset name; then the instrument is saved as a
    // user preset named after its preset name. False when nothing was saved.
    bool saveUserPresetNamed(const std::string& name);
    // Evaluates `code` in this instance as its evaluateScript listener does (the text becomes
    // the result; a failing script shows its alert); the code itself when nobody listens.
    std::string evaluateForInstances(const std::string& code);
    // What panel-preset loads of this instance's modules need (the description's notification
    // switch, the callbacks with the module's uid as an argument, the processing guard, the
    // main pack); lives as long as the engine.
    PanelPresetHost* getPanelPresetHost();

private:
    std::shared_ptr<PanelPresetHost> panelPresetHost;
    // Fades the old sound out before a preset load replaces it (see loadPresetQueued).
    PresetSwitchFade presetFade;

protected:
    // The block's processing (the plug-in base's); processReplacing swallows what it throws.
    virtual void processBlock(float** inputs, float** outputs, VstInt32 frames);

private:
    class ProjectEnvironmentAdapter;
    class ScriptAdapter;

    void firstOpen();
    void createProject(const std::string& path);
    void subscribeHandlers();
    void defineGlobalInt(const std::string& name, int32_t value);
    // Calls plugin.<method>(argument?) when a context and the method exist; errors ignored.
    void callPluginMethod(const char* method, const std::string* argument);
    bool applyPendingStateTick(void*& userData);
    // Raises the hub's reloadDataRequested (modules load what other threads asked for).
    bool reloadDataTick(void*& userData);
    // Main thread: builds and publishes the snapshot of the current modules, leaving out
    // `leaving` and what it holds (none without project or instrument).
    void publishParameterTargets(const DvkPlugin* leaving = nullptr);
    // Main thread: after modules were added or taken away outside a state read, a new snapshot
    // (without `leaving`) and fresh main-thread lookups.
    void onModulesChanged(const DvkPlugin* leaving = nullptr);
    // Main thread: evaluates the notification of one value (index and float bits packed).
    static void runParameterNotification(void* engine, void* packed);

    PluginEvents* pluginEvents = nullptr;
    std::unique_ptr<DvkProject> project;
    // Applies engine values through the project's parameter list (after the project: it holds
    // the project's definition). Made with each project, reset before it.
    std::unique_ptr<ParameterApplier> parameterApplier;
    std::unique_ptr<ProjectEnvironmentAdapter> projectEnvironment;
    std::recursive_mutex engineMutex;
    bool editNotifications = false;
    std::atomic<bool> wantParametersNotifications{false};
    Halvern::MainTimer::CallID deferredCall;
    Halvern::MainTimer::CallID pendingStateCall;
    // Declared before its call, so the call ends before the timer goes.
    std::unique_ptr<Halvern::MainTimer> reloadDataTimer;
    Halvern::MainTimer::CallID reloadDataCall;
    ParameterApplier::Values parameterValues;
    // The values the state being read saved (keepSavedEngineParameters), taken by the read-back
    // at its end (presetChanged). Main thread only.
    std::vector<float> savedParameterValues;
    // The modules the engine parameters drive, as the parameter-applying threads see them. None
    // is published between dropParameterTargets and rebindParameterTargets (a state read).
    EngineVstParameterSnapshot parameterTargets;
    std::string versionText;
    // Set by a relation asking for a host display update (audio thread), taken by the UI idle.
    std::atomic<bool> hostDisplayUpdateWanted{false};
};

} // namespace Dvk
