#pragma once
// Dvk::DvkInstrument: the whole patch the engine plays. A stack of layers (DvkLayer) followed
// by four global racks (effects, modulators, MIDI players, utilities), the instrument's seven
// parameters, its tuning and pitch-bend settings, the registry of every module of the patch by
// unique id, a pool of preallocated modulation links and the switches that decide which layers
// are rendered and ticked. It implements InstrumentServices, through which its modules reach
// it, and answers, once primary, the request events of the instance's hub (PluginEvents).
//
// Unique ids: every module registers itself under its uid when it is built; the registry
// appends "_" to an id that is taken until it is free (not for the instrument's own name).
// While a rack reads a saved array, an element whose uid is taken is left out and its module
// disposed of (StateCheckedRack).
//
// Processing hooks (the audio thread): `process` renders a host block, `renderBlock` one
// slice, `filterMidiEvent` routes MIDI and `tick` is the control-rate tick; the scratch
// buffers, the slice listeners, the solo state and the demotion fade they use are here.
//
// Threading:
// - the audio thread runs process / renderBlock / filterMidiEvent / tick and reads the racks,
//   `sliceListeners` and `soloLayer` under their reader counts; everything else runs on the
//   main thread, which replaces those lists by atomic exchange and waits for their readers.
// - processing guard: `suspendProcessing` raises the suspend count, then waits until no block is
//   in progress; `process` renders only while that count is 0, so nothing renders between
//   `suspendProcessing` and `resumeProcessing`. Host automation may set parameters (and solo
//   a layer) on the audio thread.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/instrument/DvkLayer.h"
#include "engine/model/PluginEvents.h"
#include "engine/instrument/StateCheckedRack.h"
#include "engine/model/DvkEffectsStack.h"
#include "engine/model/DvkMidiPlayer.h"
#include "engine/model/DvkModulator.h"
#include "engine/model/DvkUtility.h"
#include "engine/model/InstrumentServices.h"
#include "engine/model/ModuleParameters.h"
#include "engine/model/ModuleRack.h"
#include "framework/core/IBlockSizeBuffers.h"
#include "framework/core/InternalPlugin.h"
#include "framework/core/ModulationLink.h"
#include "framework/core/ReaderHandOver.h"
#include "framework/core/TuningScale.h"

namespace Halvern {
class Configuration;
class PluginDescription;
} // namespace Halvern

namespace Dvk {

class DvkExpansion;
class DvkInstrument;
class EngineParameterAccess;

// Owns the module registry; the instrument's first base, so the registry outlives every
// module of the instrument.
class PluginsRegistryHolder {
public:
    Halvern::UidRegistry& getModuleRegistry() noexcept { return moduleRegistry; }

protected:
    Halvern::UidRegistry moduleRegistry;
};

// A linear ramp driven one sample at a time (the demotion fade).
struct LinearRamp {
    float target = 1.0f;
    float step = 0.0f;
    float value = 1.0f;
    int64_t samplesLeft = 0;
    int64_t length = 64;
    float inverseLength = 1.0f / 64.0f;

    // The value after one more sample: computed from the samples still to go (not summed step
    // by step), so it lands exactly on the target with the last one.
    float next() noexcept {
        if (samplesLeft > 0) {
            --samplesLeft;
            value = target - static_cast<float>(samplesLeft) * step;
        }
        return value;
    }
};

// A one-pole smoothed value (output gains and dry/wet).
struct SmoothedValue {
    float coefficient = 0.0f;
    float current = 1.0f;
    float target = 1.0f;
    float settleThreshold = 1e-6f;
    bool settled = true;
};

// The layer rack: creates a new started layer named as asked (whatever the type id) and runs
// the lifecycle broadcasts on every layer.
class LayerRack : public Halvern::InternalPluginRack<DvkLayer> {
public:
    LayerRack(DvkInstrument* instrument, DvkPluginsContainer* owner);
    DvkLayer* createPlugin(const std::string& typeId, const std::string& uid) override;

protected:
    DvkInstrument* instrument;
};

class LayerStack : public StateCheckedRack<LayerRack> {
public:
    using StateCheckedRack<LayerRack>::StateCheckedRack;
    // Fades out every active voice of every other layer of the same (non-zero) exclusive zone.
    void chokeExclusiveZone(DvkLayer* layer) noexcept;
};

class DvkInstrument : public PluginsRegistryHolder,
                      public Halvern::InternalPlugin,
                      public DvkPluginsContainer,
                      public Halvern::ScopedCallbacksHolder,
                      public InstrumentServices,
                      public SharedModulatorRack {
public:
    using Effects = StateCheckedRack<EffectsStack>;
    using Modulators = StateCheckedRack<ModulatorsStack>;
    using MidiPlayers = StateCheckedRack<DvkMidiPlayersStack>;
    using Utilities = StateCheckedRack<DvkUtilitiesStack>;
    // A clock in whole milliseconds (injected by tests).
    using Clock = std::function<int64_t()>;

    static constexpr int32_t kNumParameters = 7;
    enum Parameter : int32_t { kLevel = 0, kPan = 1, kTranspose = 2, kWet = 6 };
    static constexpr int64_t kDefaultLinkPoolSize = 512;
    static constexpr int64_t kMaxLinkPoolSize = 65536;
    static constexpr int64_t kPanelAlertIntervalMs = 2000;

    // `project`, `events` and `description` may be null (outside an engine). An empty name
    // becomes a timestamp name.
    DvkInstrument(ProjectServices* project, PluginEvents* events, const Halvern::PluginDescription* description,
                  const std::string& name);
    ~DvkInstrument() override;

    // ---- lifecycle --------------------------------------------------------------------------
    void detach() override;
    void start() override;
    void stop() override;
    void suspend() override;
    void resume() override;
    // Primary: no layer was ticked; demoted: the demotion fade has run out.
    bool isFinished() const noexcept;
    void setSampleRate(float rate) override;
    void setBlockSize(int32_t frames) override;
    void onSampleRateChanged();
    void onBlockSizeChanged();

    // ---- identity and parameters ------------------------------------------------------------
    std::string getTypeId() const override;
    std::string getDisplayName() const override;
    int32_t getNumInputs() const override { return 0; }
    int32_t getNumOutputs() const override { return 2; }
    // "Level", "Pan", "Transpose", three "Unused", "Wet" (named "Unused" in a synth): the
    // parameter queries are answered from this table (ModuleParameters.h).
    static const ParameterTable kParameterTable;
    int32_t getNumParameters() const override { return kParameterTable.size(); }
    std::string getParameterName(int32_t index) const override;
    float getParameterDefault(int32_t index) const override;
    bool isParameterBipolar(int32_t index) const override;
    std::string getParameterDisplay(int32_t index, float value) const override;
    // Its texts read back like a module's ("-6.0 dB", "C", "-oo"): ParameterTexts::read, checked
    // against the display.
    float parseParameterText(int32_t index, const std::string& text) const override;
    void onParameterChanged(int32_t index, float value) noexcept override;
    // Level, pan, transpose and wet are normalised: a value outside 0..1 (a state, a preset or a
    // script may hold any number) is clamped, a value that is not finite takes the default.
    void filterParameterValue(int32_t index, float& value) noexcept override;
    int32_t getControlBlockSize() const override;
    float getControlRate() const override;
    // The engine's pan curve, an approximation of sin(pi x / 2) on 0..1.
    static float panCurve(float x) noexcept;

    // ---- state, presets and global settings (DvkInstrumentState.cpp) ------------------------
    // The instrument document: full form (the whole patch), parameters form (engine host
    // parameters and panel settings, whenever a document has a "params" array) or
    // content-reference form ({"internalPresetPath": content path}). Main thread, except
    // getState, which runs on the thread that asks for the state chunk.
    void getState(picojson::value& value) override;
    using Halvern::InternalPlugin::setState;
    bool setState(const picojson::value& value) override;
    // State text that cannot be read (damaged stream, JSON that does not parse): an "Error"
    // alert; the patch stays as it was.
    void jonParseError(const std::string& message) override;
    // The writer shared by getState and saveParamsState; writes nothing until `loaded`.
    void writeDocument(picojson::value& document, bool parametersOnly);
    // The full-form reader (document already known to be an object).
    bool readDocument(const picojson::value& document, PluginEvents* hub);
    void readParametersDocument(const picojson::value& document);
    // Whether a document of that template version may be read ("compatibleTemplateVersions").
    virtual bool isCompatibleTemplate(const std::string& version) const;
    bool loadPreset(const std::string& path, DvkExpansion* content, bool fromStore);
    bool loadInternalPreset(const std::string& contentPath);
    bool savePreset();
    // Writes the parameters form as "presets/<preset name>-params.dvkp" (replacing a file of
    // that name) into the user content when it has its folder on disk, else into the project's
    // first content. False when nothing was written.
    bool saveParamsState();
    void reserveModulationLinks(int64_t count) { addToLinkReservation(count); }
    // Engine host parameters, set by the engine (null: the parameters form carries none).
    void setEngineParameters(EngineParameterAccess* access) noexcept { engineParameters = access; }
    // The engine's panel-preset loads (none outside an engine); it must outlive the instrument.
    void setPanelPresetHost(PanelPresetHost* host) noexcept { panelPresetHost = host; }
    // Global settings kept in the product configuration ("config.json").
    void loadGlobalSettings();
    void setMasterFineTune(float value);
    void setBendLocked(bool value);
    void setBendUp(int32_t value);
    void setBendDown(int32_t value);
    void setBendSteps(int32_t value);
    void setTuningLocked(bool value);
    bool setTuningScale(const std::string& path);
    void setTuningBaseNote(int32_t note);
    void setTuningBaseFrequency(float hz);
    void loadInitialPreset();
    void copyModuleStates(const std::vector<std::string>& names, DvkInstrument& source);
    bool isLoaded() const noexcept { return loaded; }
    bool isTuningLocked() const noexcept { return tuningLocked; }
    float getBendStepsInverse() const noexcept { return bendStepsInverse; }
    const Halvern::TuningScale& getTuning() const noexcept { return tuning; }
    const std::string& getTuningScalePath() const noexcept { return tuningScalePath; }
    const std::string& getTemplateVersion() const noexcept { return templateVersion; }
    const std::string& getCurrentPresetSourceProject() const noexcept { return currentPresetSourceProject; }
    const std::string& getStash() const noexcept { return stash; }
    void setStash(const std::string& text) { stash = text; }
    const std::vector<std::string>& getTags() const noexcept { return tags; }
    void setTags(std::vector<std::string> list) { tags = std::move(list); }
    const std::string& getComments() const noexcept { return comments; }
    void setComments(const std::string& text) { comments = text; }
    const std::string& getInternalPresetPath() const noexcept { return internalPresetPath; }
    const std::string& getCurrentPresetFile() const noexcept { return currentPresetFile; }
    DvkExpansion* getCurrentContent() const noexcept { return currentContent; }
    int64_t getPresetChangeCount() const noexcept { return presetChangeCount.load(); }
    // Looked at before it is taken (the exchange, a locked instruction, only when it is set).
    bool takeForceFullTick() noexcept { return forceFullTick.load(std::memory_order_relaxed) && forceFullTick.exchange(false); }
    bool isIgnoringSampleLoads() const noexcept override { return ignoreSampleLoads; }
    // The project's sample content of `getCurrentContent()`.
    SampleFileContent* getPresetContent() const noexcept override;

    // ---- container operations ---------------------------------------------------------------
    DvkLayer* addLayer(const std::string& name);
    DvkEffect* addEffect(const std::string& typeId, const std::string& name);
    DvkModulator* addModulator(const std::string& typeId, const std::string& name);
    DvkMidiPlayer* addMidiPlayer(const std::string& typeId, const std::string& name);
    DvkUtility* addUtility(const std::string& typeId, const std::string& name);
    DvkPlugin* createCustomFeedbackPlugin(const std::string& /*typeId*/) override { return nullptr; }
    DvkPlugin* duplicateModule(DvkPlugin* module);
    void detachModuleByName(const std::string& name);
    void clearModules(bool notify);
    void stopAllModuleVoices() noexcept;
    // Raises the hub's `instrumentChanged`: at once on the main thread unless deferred, else
    // through the main-thread runner; nothing while the event is disabled.
    void postInstrumentChangedEvent(bool deferred);

    // ---- primary role -----------------------------------------------------------------------
    void makePrimary(bool primary);
    bool getIsPrimary() const noexcept { return isPrimary; }
    const LinearRamp& getDemotionFade() const noexcept { return demotionFade; }
    // The demotion fade's gain for the next sample (audio thread).
    float nextDemotionFadeGain() noexcept { return demotionFade.next(); }
    // The clock of the panel-update alert's rate limit (whole milliseconds). The limit itself
    // is kept for the whole process (every instance); the reset starts it afresh (the next
    // request only starts the clock again).
    void setAlertClock(Clock clock) { alertClock = std::move(clock); }
    static void resetPanelAlertClock();

    // ---- solo -------------------------------------------------------------------------------
    // Called by a layer before its "Solo" crosses 0.5 (any thread that sets parameters).
    void onLayerSoloChanged(DvkLayer* layer, bool on) noexcept;
    DvkLayer* getSoloLayer() const noexcept { return soloLayer.load(std::memory_order_acquire); }
    int32_t getSoloCount() const noexcept { return soloCount.load(std::memory_order_relaxed); }
    bool isExclusiveLayerSolo() const noexcept { return exclusiveLayerSolo; }

    // ---- processing guard and hooks ---------------------------------------------------------
    // The base renders a block through these: `processVoices` does nothing, the accumulating
    // form renders one slice (`renderBlock`); `refresh` is the control tick (`tick`).
    bool processVoices(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/,
                       int32_t /*count*/) noexcept override {
        return true;
    }
    bool processVoicesAccumulating(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override {
        renderBlock(inputs, outputs, offset, count);
        return true;
    }
    void refresh() noexcept override { tick(); }
    // One render slice of the layers and global racks into the outputs (DvkInstrumentProcessing.cpp).
    void renderBlock(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept;
    // The control-rate tick of the layers and global modules.
    void tick() noexcept;
    // The host's transport started or stopped (audio thread): the global effects rack hears of it,
    // so effects set to clear on transport changes do; effects inside layers do not.
    void onTransportStart() noexcept override;
    void onTransportStop() noexcept override;
    void suspendProcessing() noexcept override;
    void resumeProcessing() noexcept override;
    bool isProcessingSuspended() const noexcept { return suspendCount.load() != 0; }

    // ---- audio processing (DvkInstrumentProcessing.cpp; audio thread) -------------------------
    // The block entry: silence window after a preset change, click-free tail, then the sliced
    // render of the base (only while processing is not suspended).
    void process(Halvern::IMidiEventsSource* events, float** inputs, float** outputs, int32_t frames) noexcept override;
    void processAccumulating(Halvern::IMidiEventsSource* events, float** inputs, float** outputs,
                             int32_t frames) noexcept override;
    // The block's output held samples that were not finite: every layer's voices stop at once
    // (a voice whose state went NaN stays NaN until it ends), every effect of the layers and of
    // the global rack clears its signal state (DvkEffect::clearSignalState: a filter or a delay
    // line holding NaN would make NaN for ever), and the click-free tail forgets the last
    // samples. The next note plays through clean effects.
    void onNonFiniteOutput() noexcept override;
    // Every MIDI event of a block enters here: only the primary instrument starts notes; a
    // demoted one passes note-offs, sustain releases and non-controller messages.
    void processMidiEvent(const uint8_t* bytes) noexcept override;
    void filterMidiEvent(const VstMidiEvent& event) noexcept;
    // Routes an event that passed the filter and the MIDI players to the layers and the global
    // modules that want MIDI.
    void dispatchMidiEvent(const VstMidiEvent& event) noexcept;
    // A preset change that opens the silence window at the next block (any thread).
    void notePresetChanged() noexcept { presetChangeCount.fetch_add(1, std::memory_order_release); }
    // The length of the silence window after a preset change, in milliseconds (0: none).
    void setSilentDelayMsAfterPresetChanges(float ms) noexcept { silentDelayMs = ms; }
    // The next tick runs every layer in full.
    void forceFullTickOnce() noexcept { forceFullTick = true; }
    float getLastLeft() const noexcept { return lastLeft; }
    float getLastRight() const noexcept { return lastRight; }
    int64_t getSilentSamplesLeft() const noexcept { return silentSamplesLeft; }
    // Calls f (DvkPlugin*) on every slice listener inside the list's reader hand-over.
    template <typename F>
    void forEachSliceListener(F&& f) const noexcept(noexcept(f(static_cast<DvkPlugin*>(nullptr)))) {
        Halvern::ReaderHandOver::Scope scope(sliceReaders);
        const std::vector<DvkPlugin*>* list = sliceListeners.load();
        for (DvkPlugin* module : *list)
            f(module);
    }
    size_t getNumSliceListeners() const noexcept;
    Halvern::IBlockSizeBuffers& getLayerScratch() noexcept { return layerScratch; }
    Halvern::IBlockSizeBuffers& getVoiceScratch() noexcept { return voiceScratch; }
    // A pair of channels for each of the notes a layer renders together (LayerVoiceManager).
    Halvern::IBlockSizeBuffers& getVoiceGroupScratch() noexcept { return voiceGroupScratch; }

    // ---- racks and values -------------------------------------------------------------------
    LayerStack& getLayers() noexcept { return layers; }
    Effects& getEffects() noexcept { return effects; }
    Modulators& getModulators() noexcept { return modulators; }
    // SharedModulatorRack: the global modulators, linked into every layer voice as it starts.
    ModulatorsStack* getSharedModulatorRack() noexcept override { return &modulators; }
    MidiPlayers& getMidiPlayers() noexcept { return midiPlayers; }
    Utilities& getUtilities() noexcept { return utilities; }
    PluginEvents* getPluginEvents() const noexcept { return pluginEvents; }
    float getLevelGain() const noexcept { return levelGain; }
    float getPanGainLeft() const noexcept { return panGainLeft; }
    float getPanGainRight() const noexcept { return panGainRight; }
    float getTranspose() const noexcept { return transpose; }
    bool getIsSynth() const noexcept { return isSynth; }
    int32_t getBendUp() const noexcept { return bendUp; }
    int32_t getBendDown() const noexcept { return bendDown; }
    bool isBendLocked() const noexcept { return bendLocked; }
    int32_t getBendSteps() const noexcept { return bendSteps; }
    size_t getLinkPoolCapacity() const noexcept { return linkPoolCapacity; }
    void setScriptContext(ModuleScriptContext* context) noexcept { scriptContext = context; }

    // ---- InstrumentServices -----------------------------------------------------------------
    DvkInstrument* getDvkInstrument() noexcept override { return this; }
    Halvern::LocalEvents* getEvents() noexcept override { return pluginEvents; }
    ModuleEvents* getModuleEvents() noexcept override { return pluginEvents; }
    Halvern::UidRegistry* getUidRegistry() noexcept override { return &moduleRegistry; }
    ProjectServices* getProject() noexcept override { return project; }
    const ProjectServices* getProject() const noexcept { return project; }
    ModuleScriptContext* getScriptContext() noexcept override { return scriptContext; }
    int64_t nextUidCounter() override { return ++uidCounter; }
    std::string makeUid() override;
    void registerModule(DvkPlugin* module) override;
    void unregisterModule(DvkPlugin* module) override;
    void postInstrumentChanged(int32_t reason) override;
    DvkPlugin* duplicateGlobalModule(DvkPlugin* module) override { return duplicateModule(module); }
    DvkPlugin* createEffectModule(const std::string& typeId, const std::string& uid) override;
    Halvern::IBlockSizeBuffers* getScratchBuffers() noexcept override { return &voiceScratch; }
    const Halvern::TuningScale* getTuningScale() const noexcept override { return &tuning; }
    int32_t getPitchBendRangeUp() const noexcept override { return bendUp; }
    int32_t getPitchBendRangeDown() const noexcept override { return bendDown; }
    ModulatorEvents* getModulatorEvents() noexcept override { return pluginEvents; }
    Halvern::ModulationLinkPool* getLinkPool() noexcept override { return &linkPool; }
    void addToLinkReservation(int64_t count) override;
    bool isLoadingState() const noexcept override { return readingState; }
    PanelPresetHost* getPanelPresetHost() noexcept override { return panelPresetHost; }
    void effectVoicesRebuilt(DvkPlugin* effect) override;
    int32_t getGlobalTranspose() const noexcept override { return static_cast<int32_t>(transpose); }
    float getMasterFineTune() const noexcept override { return masterFineTune; }
    int32_t getHeldKeys() const noexcept override { return heldKeyCount; }

private:
    void subscribePrimaryHandlers();
    void onDeleteModule(const std::string& name);
    void onPanelNeedsUpdate(const std::string& panel);
    void onSaveQuickSlotPreset(const std::string& key);
    void resortLayerOf(DvkPlugin* module);
    void readSwitches();
    void setSliceListeners(std::vector<DvkPlugin*>* next);
    // Swaps in an empty list, waits for the rack's readers, disposes of every old element and
    // runs the rack's change hook.
    template <typename Rack>
    void emptyRack(Rack& rack) {
        typename Rack::Children old;
        rack.updatePlugins([&old](typename Rack::Children& list) { old.swap(list); });
        for (auto* module : old)
            module->dispose();
        rack.onChildrenChanged();
    }
    // The five racks' loading marks (the document reader's).
    void setRacksLoading(bool on) noexcept;

    ProjectServices* project;
    PluginEvents* pluginEvents;
    const Halvern::PluginDescription* description;
    ModuleScriptContext* scriptContext = nullptr;
    LayerStack layers;
    Effects effects;
    Modulators modulators;
    MidiPlayers midiPlayers;
    Utilities utilities;
    Halvern::IBlockSizeBuffers layerScratch{2, 0};
    Halvern::IBlockSizeBuffers voiceScratch{4, 0};
    // Voices rendered as a group use two channels each, side by side in one loop: staggered.
    Halvern::IBlockSizeBuffers voiceGroupScratch{2 * DvkPlugin::DvkVoice::kMaxGroup, 0,
                                                 Halvern::IBlockSizeBuffers::Layout::Staggered};
    std::atomic<std::vector<DvkPlugin*>*> sliceListeners;
    mutable Halvern::ReaderHandOver sliceReaders;
    std::atomic<int32_t> blockInProgress{0};
    std::atomic<int32_t> suspendCount{0};
    std::atomic<DvkLayer*> soloLayer{nullptr};
    mutable std::atomic<uint64_t> soloReaders{0};
    std::atomic<int32_t> soloCount{0};
    // Keys held on the instrument (audio thread only; see getHeldKeys).
    int32_t heldKeyCount = 0;
    bool exclusiveLayerSolo = true;
    bool dontProcessModsOnBypassedLayers = false;
    bool dontProcessModsOnIdleLayers = false;
    bool dontRenderBypassedLayers = true;
    bool dontRenderIdleLayers = true;
    bool dryWetIsMixLevel = false;
    bool copyInputsToOutputs = false;
    bool isSynth = true;
    bool loaded = false;
    bool readingState = false;
    bool isPrimary = false;
    bool noLayerTicked = false;
    float sampleRate = 0.0f;
    int64_t uidCounter = 0;
    int32_t bendUp = 3;
    int32_t bendDown = 3;
    bool bendLocked = false;
    int32_t bendSteps = 64;
    float bendStepsInverse = 1.0f / 64.0f;
    float levelGain = 1.0f;
    float panGainLeft = 1.0f;
    float panGainRight = 1.0f;
    float transpose = 0.0f;
    float masterFineTune = 0.0f;
    LinearRamp demotionFade;
    // Processing state (DvkInstrumentProcessing.cpp).
    void renderSlice(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept;
    void applyOutputStage(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept;
    void processBlock(Halvern::IMidiEventsSource* events, float** inputs, float** outputs, int32_t frames) noexcept;
    int64_t seenPresetChangeCount = 0;  // the preset-change count the silence window last saw
    // The description's "savePresetsAsParameters", read once at construction: the audio thread
    // tests it at every block, and a description look-up builds a key text (an allocation).
    bool presetsAsParameters = false;
    float silentDelayMs = 0.0f;
    int64_t silentSamplesLeft = 0;
    float residualLeft = 0.0f;
    float residualRight = 0.0f;
    float lastLeft = 0.0f;
    float lastRight = 0.0f;
    bool alwaysPlayingLayerTicked = false;
    SmoothedValue gainLeft;
    SmoothedValue gainRight;
    SmoothedValue wet;
    Halvern::TuningScale tuning;
    size_t linkPoolCapacity = 0;
    Halvern::ModulationLinkPool linkPool;
    int64_t linkReservation = 0;
    Clock alertClock;

    // ---- state, presets and global settings (DvkInstrumentState.cpp) ------------------------
    Halvern::Configuration* configuration() const noexcept;
    void applyBendSettings(const picojson::value& document);
    void settleOutputSmoothers() noexcept;
    void growLinkPoolForReadLinks();
    void runQueuedMainThreadWork(bool withMessageRing) noexcept;
    EngineParameterAccess* engineParameters = nullptr;
    PanelPresetHost* panelPresetHost = nullptr;
    std::string templateVersion;
    std::string currentPresetSourceProject;
    std::string stash;
    std::vector<std::string> tags;
    std::string comments;
    bool tuningLocked = false;
    std::string tuningScalePath;
    std::string internalPresetPath;
    std::string currentPresetFile;
    DvkExpansion* currentContent = nullptr;
    // Raised by every document or preset read (any thread reads them): the count opens the
    // silence window at the next block, the flag makes the next tick run every layer in full.
    std::atomic<int64_t> presetChangeCount{0};
    std::atomic<bool> forceFullTick{false};
    bool ignoreSampleLoads = false;
};

} // namespace Dvk
