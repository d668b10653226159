#pragma once
// Dvk::DvkPlugin: the common base of every module of the engine (layer, oscillator, filter,
// effect, modulator, MIDI player, utility).
//
// It turns the framework's parameter object (Halvern::InternalPlugin) into a module that owns a
// voice manager, can be bypassed (parameter 0, or a modulation of it), belongs to a layer or to
// the instrument's global racks, has a processing level (0: one voice per layer voice; 1 and 2:
// one shared voice; 255: not placed yet), may host a custom feedback effect that runs beside
// it, keeps a free-form stash text and may carry its own tempo-sync division list. Its three
// parameters are "Bypass" (1 runs, 0 bypasses; its display shows "ON" when bypassed), "Tempo
// sync" and "Contextual"; kinds append theirs from index 3 (kFirstKindParameter).
//
// Parameters are described once per kind, in a constant ParameterTable chained to the table
// of the kind it extends (ModuleParameters.h); the parameter queries (count, name, default,
// type, steps, range, bipolarity, display, parse) are answered from it.
//
// Kinds supply getNumInputs, getNumOutputs, createVoiceManager (a Halvern::VoiceManager of
// their DvkVoice type: one voice when the processing level is not 0, else getNumVoices),
// getParameterTable and getPluginInfo (registeredInfo<Class>(), ModuleRegistryTable.h). A module's voice manager holds DvkVoice voices only (checked when it is
// built). The voice is DvkPluginVoice.h, the saved state DvkPluginState.cpp, the value helpers
// ModuleValueHelpers.cpp.
//
// Threading:
// - The voice manager is the one piece of module state both threads use while the other may
//   replace it: every use raises the reader count (Halvern::ScopedVoiceReader); the writer
//   (main thread only: recreateVoiceManager, stop, destruction) exchanges the pointer, waits for
//   the count to read 0 and only then deletes the previous manager. Its voices may still sound
//   and are tied to other modules' voices (a layer voice lists its oscillators' voices, a
//   module voice sits in a layer voice's lists): before the exchange, recreateVoiceManager and
//   stop free them while the instrument's processing is held (no block renders meanwhile), so
//   those voices go back to their pools and lists only while the audio thread is away.
// - The custom feedback module pointer is atomic; the audio thread reads it (refresh, voice
//   start) inside its reader hand-over (`feedbackReaders`), and the main thread exchanges it and
//   waits for those readers before it disposes of the previous module. Giving the sounding
//   voices feedback voices of the new module walks the voices: that runs with processing held.
// - Audio thread: processVoices / processVoicesAccumulating, the MIDI handlers, refresh,
//   onParameterChanged, processBypassed, the voice hooks; host automation may call setParameter.
//   These are noexcept and neither allocate nor lock.
// - Main thread: construction, placement (setLayer, setInstrument, start, stop, detach,
//   dispose), voice rebuilds, custom feedback modules, states, uids, settings.
// - `bypassed`, `processingLevel`, `tempoSync` and the other flags are relaxed atomics written on
//   one thread and read on the other; a change takes effect at the next read.
// - `modulatedValues` is a fixed array of atomics (never reallocated), written by the most
//   recently started voice on the audio thread and read by displays.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "engine/model/DvkPluginInfo.h"
#include "engine/model/InstrumentServices.h"
#include "engine/model/ModuleParameters.h"
#include "framework/core/Event.h"
#include "framework/core/InternalPlugin.h"
#include "framework/core/ModulationTarget.h"
#include "framework/core/ReaderHandOver.h"
#include "framework/core/VoiceManagerHolder.h"

namespace Dvk {

class DvkPlugin;

// What a container of modules offers (a module, a layer, an effect chain).
class DvkPluginsContainer {
public:
    virtual ~DvkPluginsContainer() = default;
    // Creates and attaches a custom feedback effect of the type id; none when refused.
    virtual DvkPlugin* createCustomFeedbackPlugin(const std::string& typeId) = 0;
    // The container as a module, or none.
    virtual DvkPlugin* asDvkPlugin() noexcept { return nullptr; }
};

class DvkPlugin : public Halvern::InternalPlugin,
                  public Halvern::VoiceManagerHolder,
                  public DvkPluginsContainer,
                  public Halvern::ScopedCallbacksHolder {
public:
    class DvkVoice;

    // The module's options object, owned by the kind that has one.
    class Settings : public Halvern::Serializable {
    public:
        using Halvern::Serializable::setState;
        // Back to the defaults.
        virtual void reset() = 0;
    };

    // The modulation target of parameter 0: a modulation value at or below 0.5 bypasses the
    // module, above 0.5 runs it, without touching the stored parameter 0.
    class DvkBypassModulationProcessor : public Halvern::ModulationTarget {
    public:
        explicit DvkBypassModulationProcessor(DvkPlugin& owner) noexcept;
        void setModulationValue(int32_t index, float value) noexcept override;
        float getBaseValue(int32_t index) noexcept override;
        bool isBaseValueBipolar(int32_t /*index*/) noexcept override { return true; }

    private:
        DvkPlugin& owner;
    };

    static constexpr int32_t kNumBaseParameters = 3;
    static constexpr int32_t kFirstKindParameter = kNumBaseParameters;
    static constexpr uint8_t kLevelNotPlaced = 255;
    // Parameter types: continuous and switch.
    static constexpr int32_t kContinuous = 0;
    static constexpr int32_t kSwitch = 1;

    // `instrument` may be null for a module built outside an instrument (tests, tools).
    DvkPlugin(InstrumentServices* instrument, const std::string& uid);
    ~DvkPlugin() override;

    // ---- lifecycle (main thread) ------------------------------------------------------------
    void detach() override;
    void start() override;
    void stop() override;
    void suspend() override;
    void resume() override;
    void onTransportStart() noexcept override;
    void onTransportStop() noexcept override;
    void setSampleRate(float rate) override;
    void setBlockSize(int32_t frames) override;
    int32_t getControlBlockSize() const override;
    float getControlRate() const override;

    std::string getTypeId() const override;
    std::string getDisplayName() const override;

    // ---- parameters -------------------------------------------------------------------------
    // The module base's own: "Bypass", "Tempo sync", "Contextual" (0 .. 2).
    static const ParameterTable kParameterTable;
    // The kind's table (ModuleParameters.h): every parameter query below is answered from it.
    virtual const ParameterTable& getParameterTable() const { return kParameterTable; }
    // The parameter description of an index, or none outside the table chain.
    const ParameterSpec* findParameterSpec(int32_t index) const noexcept { return getParameterTable().find(index); }
    // The short name for narrow displays (the name when the table gives none); empty outside.
    std::string getParameterShortName(int32_t index) const;

    int32_t getNumParameters() const override { return getParameterTable().size(); }
    void setNumParameters(int32_t count) override;
    std::string getParameterName(int32_t index) const override;
    float getParameterDefault(int32_t index) const override;
    int32_t getParameterType(int32_t index) const override;
    int32_t getParameterNumSteps(int32_t index) const override;
    // How many distinct values the parameter takes, the k-th at k / (count - 1), for a host that
    // steps it: 2 for a switch (a toggle or an on/off control), the step count of a stepped
    // parameter, the entries of a choice read by rounding over its list (one without an index
    // map of its own); 0 for a continuous parameter. A kind whose list follows its data answers
    // for it (the wavetable oscillator's wavetable choice). Main thread.
    virtual int32_t getParameterValueCount(int32_t index) const;
    std::pair<float, float> getParameterRange(int32_t index) const override;
    bool isParameterBipolar(int32_t index) const override;
    float normalizeDisplayValue(int32_t index, float x) const override;
    // A text the parameter shows reads back to a value showing it ("OFF", "1.6 ms", "75:25"),
    // and a quantity typed in another unit or spelling to the value showing it ("1 kHz", "0.5 s",
    // "on"): the description's reading (ParameterTexts::read), checked against the display.
    float parseParameterText(int32_t index, const std::string& text) const override;
    void setParameter(int32_t index, float value) noexcept override;
    void filterParameterValue(int32_t index, float& value) noexcept override;
    void onParameterChanged(int32_t index, float value) noexcept override;
    std::string getParameterDisplay(int32_t index, float value) const override;

    // ---- state (DvkPluginState.cpp) ---------------------------------------------------------
    using Halvern::Serializable::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    bool setProgramState(const picojson::value& value, bool fullState) override;
    void getProgramState(picojson::value& object, bool forState) override;
    void setParameterValues(const picojson::value& values) override;
    // Applies a "parameters" array from `state` (converted when it was saved with another
    // number of base parameters); the parameters it does not reach take their defaults.
    void setParameterValues(const picojson::value& values, const picojson::value& state);
    virtual bool needsParameterConversion(const picojson::value& state) const;
    virtual void convertParameterValues(picojson::value& values, const picojson::value& state) const;
    // Renames the uids inside a saved state before it is applied to this module (see the .cpp).
    void updateUids(picojson::value& state, std::string prefix) const;

    // ---- rendering (audio thread) -----------------------------------------------------------
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    bool processVoicesAccumulating(float** inputs, float** outputs, int32_t offset,
                                   int32_t count) noexcept override;
    void refresh() noexcept override;
    void processBypassed(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept;
    virtual void preRender(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/,
                           int32_t /*count*/) noexcept {}

    // ---- MIDI (audio thread) ----------------------------------------------------------------
    void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void noteOff(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void allNotesOff(int32_t channel) noexcept override;
    void pitchBend(int32_t channel, float value) noexcept override;
    void sustain(int32_t channel, bool on) noexcept override;
    // Frees every voice of the module (containers also those of their fixed children).
    virtual void stopAllVoices(bool deferred) noexcept;

    // ---- bypass -----------------------------------------------------------------------------
    virtual void setBypassed(bool on) noexcept;
    bool isBypassed() const noexcept { return bypassed.load(std::memory_order_relaxed); }
    void applyBypassToVoices() noexcept;
    DvkBypassModulationProcessor* getBypassModulationTarget(int32_t index) noexcept {
        return index == 0 ? bypassModulation.get() : nullptr;
    }

    // ---- voices -----------------------------------------------------------------------------
    // Builds a new manager and swaps it in (main thread); the old one is deleted once no reader
    // uses it. Throws std::logic_error when the kind's manager holds a voice that is no DvkVoice.
    void recreateVoiceManager();
    virtual std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() = 0;
    Halvern::IVoice* takeFreeVoice() noexcept;
    Halvern::IVoice* startVoice(int32_t note, int32_t velocity, int32_t channel,
                                Halvern::IVoice* parent) noexcept;
    void releaseVoice(Halvern::IVoice* voice) noexcept;
    virtual void rebuildVoices(bool notify, bool updateContext);
    virtual void onVoicesRebuilt() {}
    // Every voice, active or pooled, clears its state (DvkVoice::resetVoice). Called at the end
    // of applying a program state and after a parameters document on the main thread; a kind
    // may add its own work there (the convolver reloads its chosen impulses). The effect's
    // audio-thread clearing (DvkEffect::clearSignalState) calls the base's form only.
    virtual void resetVoices() noexcept;
    // Main thread: every voice hears of changed settings, with processing held meanwhile.
    void notifySettingsChanged() noexcept;
    // True when `voice` is the manager's most recently started active voice (or, not listed
    // yet, has the newest start stamp). Call with the reader count raised.
    static bool isMostRecentlyStarted(const Halvern::IVoiceManager& manager,
                                      const Halvern::IVoice& voice) noexcept;
    // Calls f (DvkVoice&) on every active voice, with the reader count raised.
    template <typename F>
    void forEachActiveVoice(F&& f) noexcept;
    // Calls f (DvkVoice&) on every voice of the manager, active or free.
    template <typename F>
    void forEachVoice(F&& f) noexcept;

    // ---- placement and processing level -----------------------------------------------------
    virtual void setLayer(LayerServices* layer);
    virtual void setInstrument(InstrumentServices* instrument);
    bool canSetProcessingLevel(int32_t level) const;
    // 1 when the shared level may be chosen, else 0; a kind whose voices normally run per note
    // though it may run shared (the envelopes) answers 0.
    virtual uint8_t getDefaultProcessingLevel() const { return canSetProcessingLevel(1) ? 1 : 0; }
    virtual void setProcessingLevelRaw(uint8_t level);
    // Nothing for a level the kind does not allow or the level already set; otherwise the
    // level, a voice rebuild and the instrument-changed notice. Kinds change the rule (the
    // effect and the modulator kinds rebuild even at the same level).
    virtual void changeProcessingLevel(int32_t level);
    uint8_t getProcessingLevel() const noexcept { return processingLevel.load(std::memory_order_relaxed); }
    virtual void updateContextualState();
    bool processesWhenBypassed() const { return getPluginInfo().hasFlag(DvkPluginFlags::kProcessesWhenBypassed); }
    // Flag 0x100 of the registration record; kinds may answer for all their types (sources do).
    virtual bool acceptsFeedbackPlugin() const {
        return getPluginInfo().hasFlag(DvkPluginFlags::kAcceptsFeedbackPlugin);
    }
    virtual bool clearsOnTransportStart() const { return false; }
    virtual bool clearsOnTransportStop() const { return false; }
    virtual void onTempoSyncChanged() {}
    virtual void reloadData() {}
    // Main thread: the instrument has read a whole state; every module of it exists now, so a
    // module that names another by uid (a send its bus) can find one the load created later.
    virtual void onInstrumentStateRead() {}
    void setSealed(bool on);
    bool isSealed() const noexcept { return sealed; }
    // Main thread: set by the instrument when the module is being deleted, before the removal is
    // announced; from then on nothing new may refer to it (the engine parameters' published
    // snapshot leaves it and what it holds out, whichever handler publishes during the removal).
    void markBeingRemoved() noexcept { beingRemoved = true; }
    bool isBeingRemoved() const noexcept { return beingRemoved; }
    bool receivesMidiEvents() const noexcept { return receivesMidi.load(std::memory_order_relaxed); }
    bool receivesTransport() const noexcept { return receivesTransportChanges.load(std::memory_order_relaxed); }
    // Whether the module's voices must hear of a new sample rate / block size (setSampleRate,
    // setBlockSize) when the instrument passes the change only to the modules that want it: by
    // default the module's transport capability; containers answer for their children.
    virtual bool voicesNeedSampleRateRefresh() const { return receivesTransport(); }
    virtual bool voicesNeedBlockSizeRefresh() const { return receivesTransport(); }
    // The kind's sub-folder of its panel presets ("panelPresets/<type id>/<folder>"): none for
    // the module base. A panel-preset load sets it back afterwards, so that the loaded state
    // cannot change it.
    virtual std::string getPanelPresetFolder() const { return {}; }
    virtual void setPanelPresetFolder(const std::string& /*folder*/) {}
    bool isLoadingState() const noexcept { return loadingState; }

    // ---- costs ------------------------------------------------------------------------------
    float getCost() const;
    float getActiveCost() const;
    float getTotalCost() const;

    // ---- structure --------------------------------------------------------------------------
    DvkPlugin* duplicate();
    virtual DvkPlugin* duplicateChild(DvkPlugin* /*child*/) { return nullptr; }
    DvkPlugin* createCustomFeedbackPlugin(const std::string& typeId) override;
    DvkPlugin* asDvkPlugin() noexcept override { return this; }
    void setCustomFeedbackPlugin(DvkPlugin* module);
    // Main thread, or inside `ScopedFeedbackReader` on the audio thread.
    DvkPlugin* getCustomFeedbackPlugin() const noexcept { return customFeedbackPlugin.load(); }
    // The audio thread's stay while it uses the custom feedback module.
    class ScopedFeedbackReader {
    public:
        explicit ScopedFeedbackReader(const DvkPlugin& module) noexcept
            : scope(module.feedbackReaders), plugin(module.customFeedbackPlugin.load()) {}
        DvkPlugin* get() const noexcept { return plugin; }

    private:
        Halvern::ReaderHandOver::Scope scope;
        DvkPlugin* plugin;
    };
    void childRemoved(DvkPlugin* child);
    bool isInClonedLayer() const;
    // Takes the text as uid: false when unchanged or taken in the uid registry.
    bool changeUid(const std::string& text);
    // Gives the module a fresh uid from the instrument's generator (or makeUid without one).
    void takeFreshUid();

    // ---- built-in parameter presets ---------------------------------------------------------
    virtual int32_t getNumPresetParameters() const { return 0; }
    virtual std::string getPresetParametersName(int32_t /*index*/) const { return {}; }
    virtual std::string getPresetParametersText(int32_t /*index*/) const { return {}; }
    void selectPresetParameters(int32_t index);
    int32_t getPresetParametersIndex() const noexcept { return presetParametersIndex; }
    // The hook that follows onDisplayRefresh; called last by selectPresetParameters.
    virtual void onPresetParametersApplied() {}
    // After a state read, containers call this on every module they hold, first with false
    // (rebuild the voices) and then with true. Virtual so that a container reached through a
    // plain module pointer passes it on to its own modules, and a modulator re-creates its
    // pending links.
    virtual void syncModulatedValues(bool keepVoices);

    virtual const DvkPluginInfo& getPluginInfo() const = 0;

    // ---- modulated values -------------------------------------------------------------------
    void setModulatedValue(int32_t index, float value) noexcept;
    float getModulatedValue(int32_t index) const noexcept;
    int32_t getNumModulatedValues() const noexcept { return numModulatedValues.load(std::memory_order_acquire); }

    // ---- project values ---------------------------------------------------------------------
    int32_t getNumVoices() const;
    int32_t getMaxPolyphony() const;
    int32_t getMaxLinuxPolyphony() const;
    Halvern::IBlockSizeBuffers* getScratchBuffers() const noexcept;

    // ---- value helpers (ModuleValueHelpers.cpp) ---------------------------------------------
    std::string formatBalance(float value) const;
    const TempoSyncDivisionsManager* getTimeDivisions() const noexcept;
    // With `create` and no own list: copies the project's list, keeps it and passes it to the
    // callback. Answers the own list or none.
    TempoSyncDivisionsManager* getOrCreateOwnTimeDivisions(
        bool create, const std::function<void(TempoSyncDivisionsManager&)>& callback = {});
    float tempoSyncValue(float x) const noexcept;
    std::string getTimeDivisionName(float x) const;
    static float rateMultiplierValue(float x) noexcept;
    static std::string rateMultiplierName(float x);
    std::pair<float, float> computePanGains(float pan) const noexcept;
    void formatMidiNote(int32_t note, std::string& into) const;
    static std::string nameFromPath(const std::string& path);

    // ---- accessors --------------------------------------------------------------------------
    InstrumentServices* getInstrument() const noexcept { return instrument; }
    ProjectServices* getProject() const noexcept { return project; }
    LayerServices* getLayer() const noexcept { return layer; }
    DvkPlugin* getParent() const noexcept { return parent; }
    void setParent(DvkPlugin* module) noexcept { parent = module; }
    Settings* getSettings() const noexcept { return settings; }
    // Main thread: applies a settings object (a preset's, a state's, a script's) after every
    // value in it passed the settings check (engine/project/SettingsCheck.h): a value the
    // module cannot use is left out, so the settings keep its default. False when the module
    // has no settings or they refuse the value.
    bool applyCheckedSettings(const picojson::value& value);
    // Main thread: the settings check alone, in place (what applyCheckedSettings applies).
    void checkSettingsValue(picojson::value& value);
    const std::string& getStash() const noexcept { return stash; }
    void setStash(const std::string& text) { stash = text; }
    bool isTempoSync() const noexcept { return tempoSync.load(std::memory_order_relaxed); }

protected:
    // Marks the module as loading a state (isLoadingState) and answers the previous mark; a
    // container loading its children's states keeps the mark over the whole load.
    bool exchangeLoadingState(bool on) noexcept {
        const bool was = loadingState;
        loadingState = on;
        return was;
    }
    // Kinds with options point this at their settings object (which they own).
    void setSettings(Settings* object) noexcept { settings = object; }
    // Adds capabilities to those of the registration record (containers take on their
    // children's: MIDI, transport and rate notifications). Reset by start.
    void addCapabilities(bool midi, bool transport) noexcept {
        if (midi)
            receivesMidi.store(true, std::memory_order_relaxed);
        if (transport)
            receivesTransportChanges.store(true, std::memory_order_relaxed);
    }

private:
    ModuleEvents* moduleEvents() const noexcept;
    // Gives every unfinished active voice a feedback voice of the current custom feedback
    // module (after releasing the one it had). Processing held (ProcessingHold).
    void restartFeedbackVoices() noexcept;
    // Installs `next` as the custom feedback module (may be none), waits until the audio
    // thread's readers of the previous one have left and answers it.
    DvkPlugin* exchangeFeedbackPlugin(DvkPlugin* next) noexcept;
    // Frees the current manager's voices with processing held, then installs `next`.
    void exchangeVoiceManager(std::unique_ptr<Halvern::IVoiceManager> next) noexcept;

    std::atomic<bool> bypassed{false};
    Settings* settings = nullptr;
    bool loadingState = false;
    // Read on the audio thread, changed on the main thread.
    std::atomic<bool> receivesMidi{false};
    std::atomic<bool> receivesTransportChanges{false};
    std::atomic<uint8_t> processingLevel{kLevelNotPlaced};
    std::atomic<bool> tempoSync{false};
    bool sealed = false;
    bool beingRemoved = false;
    DvkPlugin* parent = nullptr;
    LayerServices* layer = nullptr;
    InstrumentServices* instrument = nullptr;
    ProjectServices* project = nullptr;
    std::unique_ptr<DvkBypassModulationProcessor> bypassModulation;
    int32_t presetParametersIndex = -1;
    std::array<std::atomic<float>, kMaxParameters> modulatedValues{};
    std::atomic<int32_t> numModulatedValues{0};
    std::atomic<DvkPlugin*> customFeedbackPlugin{nullptr};
    mutable Halvern::ReaderHandOver feedbackReaders;
    std::unique_ptr<TempoSyncDivisionsManager> ownTimeDivisions;
    std::string stash;
    // The state whose "parameters" are being applied (set while setProgramState runs).
    const picojson::value* stateBeingApplied = nullptr;
};

} // namespace Dvk

// The module voice and the voice walks above are defined there.
#include "engine/model/DvkPluginVoice.h"
