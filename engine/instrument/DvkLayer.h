#pragma once
// Dvk::DvkLayer: one sound layer of the instrument, a module that holds other modules in racks
// and plays them per note. Its oscillators, per-voice effects (level 0) and per-voice
// modulators (level 0) run inside each of its voices; effects of level 1 run on the layer mix
// before its level and pan stage, effects of any other level after it; modulators of a
// non-zero level run once for the layer; MIDI players sit in front of the voices.
//
// `fxs` and `mods` hold every effect and modulator in the user's order (and are what is
// saved); the level racks hold the same modules sorted by level, in that order, and are what
// processing walks. Each layer also owns its settings (LayerSettings), its oscillator-wide
// pitch module (LayerGlobalOscParameters, in no rack), the modulation target of its own 16
// parameters (LayerModulationProcessor), its voice manager, an output meter and a choice of
// one per-voice modulator as its envelope.
//
// Processing hooks: `processVoices` / `processVoicesAccumulating` render the layer's voice
// manager, `refresh` is the layer's control tick; the voice manager (`createVoiceManager`)
// holds LayerVoice voices. Block processing, MIDI handling and the layer voices' rendering
// are built on these entry points.
//
// MIDI input (`postMidiInput`): messages from other threads (a script auditioning a sample)
// wait in a lock-free ring of kMidiInputEntries and are handled first thing in the layer's
// next block, as if the instrument had routed them; a layer with input waiting is not idle,
// so the instrument renders it. A full ring drops its oldest message.
//
// Threading: module management, states, settings and script-facing operations on the main
// thread; `postMidiInput` on any thread; the audio thread walks the racks under their reader counts and the voice manager
// under the module's reader count. Every rack change is copy-and-swap (ModuleRack.h), and a
// module leaves every rack that lists it before it is disposed of. Host automation may set
// parameters on the audio thread: the solo bookkeeping then runs there too, and a polyphony
// change made there is posted to the main thread.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/instrument/LayerGlobalOscParameters.h"
#include "engine/instrument/LayerModulationProcessor.h"
#include "engine/instrument/LayerSettings.h"
#include "engine/instrument/LayerVoiceManager.h"
#include "engine/model/MacroVoice.h"
#include "engine/instrument/StateCheckedRack.h"
#include "engine/model/DvkEffectsStack.h"
#include "engine/model/DvkMidiPlayer.h"
#include "engine/model/DvkModulator.h"
#include "engine/model/DvkOscillatorsStack.h"
#include "engine/model/DvkPlugin.h"
#include "engine/model/ModuleValueHelpers.h"
#include "framework/core/RunnableQueue.h"
#include "framework/core/VuMeter.h"

namespace Dvk {

class DvkInstrument;

class DvkLayer : public DvkPlugin, public LayerServices, public SharedModulatorRack {
public:
    using LayerSettings = Dvk::LayerSettings;
    using LayerGlobalOscParameters = Dvk::LayerGlobalOscParameters;
    using DvkLayerModulationProcessor = Dvk::LayerModulationProcessor;
    using LayerVoiceManager = Dvk::LayerVoiceManager;
    using Oscillators = StateCheckedRack<OscsStack>;
    using Effects = StateCheckedRack<EffectsStack>;
    using Modulators = StateCheckedRack<ModulatorsStack>;
    using MidiPlayers = StateCheckedRack<DvkMidiPlayersStack>;

    static constexpr int32_t kNumLayerParameters = 16;
    enum Parameter : int32_t {
        kBypass = 0,
        kTempoSync = 1,
        kFadeIn = 2,
        kLevel = 3,
        kPan = 4,
        kSolo = 5,
        kPolyphonyParameter = 6,
        kLegatoParameter = 7,
        kExclusiveZone = 15
    };

    // A new layer of the instrument (may be null outside an instrument) with the uid, holding
    // no module. Called by the instrument's layer rack.
    DvkLayer(InstrumentServices* instrument, const std::string& uid);
    ~DvkLayer() override;

    // ---- module operations ------------------------------------------------------------------
    void applyEngineFlag(uint32_t flag) override;
    // Disposes of the oscillator-wide module and every module (no announcement), then the base.
    void detach() override;
    void start() override;
    void stop() override;
    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;

    std::string getTypeId() const override { return "@DvkLayer"; }
    std::string getDisplayName() const override { return "DvkLayer"; }
    const DvkPluginInfo& getPluginInfo() const override;
    int32_t getNumInputs() const override { return 0; }
    int32_t getNumOutputs() const override { return 2; }
    // The layer's own 16 (no base: "Bypass" and "Tempo sync" show the generic percentage).
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    void setParameter(int32_t index, float value) noexcept override;
    void onParameterChanged(int32_t index, float value) noexcept override;

    // A clone writes only {"clonedFrom", "cloneIndex"} (no "path": a rack read skips it and
    // rebuilds it from its source's "numClones").
    void getState(picojson::value& value) override;
    using DvkPlugin::setState;
    // `fullState` true: a saved layer read back; false: a state applied to a living layer.
    bool setProgramState(const picojson::value& value, bool fullState) override;
    void getProgramState(picojson::value& object, bool forState) override;

    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    void rebuildVoices(bool notify, bool updateContext) override;
    // The module's flag, then every module of the MIDI players, oscillators, pre-, post- and
    // per-voice effects and layer-wide modulators with the flag, and every per-voice modulator
    // with false. As with the effect chains, the module base does not dispatch it: it reaches
    // the modules when called on the layer itself (the instrument does so for a layer copy).
    void setSealed(bool on);
    // Every module of the layer (per-voice and layer-wide modulators, the oscillator-wide
    // module, oscillators, per-voice, pre- and post-level effects, MIDI players), then the
    // layer's own voices. `stopAllVoicesNow` stops the layer's own voices alone.
    void stopAllVoices(bool deferred) noexcept override;
    // The layer's own (false rebuilds its voices), then the same on every module of its MIDI
    // players, oscillators, per-voice effects and modulators, pre- and post-level effects and
    // layer-wide modulators, then on the layer-wide pitch module: after a document read the
    // modules inside the layer get their voices and their links here.
    void syncModulatedValues(bool keepVoices) override;
    DvkPlugin* duplicateChild(DvkPlugin* module) override;

    // ---- modules ----------------------------------------------------------------------------
    // Each answers the new module, or none when the type cannot be created. A module of the
    // rack whose uid is `name` is replaced at its place (not for modulators, which are always
    // appended).
    DvkOsc* addOscillator(const std::string& typeId, const std::string& name);
    DvkEffect* addEffect(const std::string& typeId, const std::string& name);
    DvkModulator* addModulator(const std::string& typeId, const std::string& name);
    DvkMidiPlayer* addMidiPlayer(const std::string& typeId, const std::string& name);
    // Rebuilds the level racks from `fxs` and `mods` by each module's processing level.
    void resortModules();
    // Rebuilds the voices when a per-voice rack outgrew their child lists (main thread): a voice
    // never grows a list while it starts on the audio thread.
    void reserveVoiceChildLists();
    // A module of the layer goes away: it leaves every rack that lists it (not disposed of).
    // False when no rack held it.
    bool removeChild(DvkPlugin* module);
    // Removes and disposes of every module and of the oscillator-wide module; with `notify`
    // each removed uid is announced through the hub's `deleteModule` afterwards.
    void clearModules(bool notify);

    // ---- settings and voices ----------------------------------------------------------------
    void applySettings();
    // Stores the limit and hands it to the voice manager, which applies it on the audio thread.
    void applyPolyphony(int64_t voices);
    // Hands the settings' mono flags to the voice manager (applied on the audio thread).
    void requestMonoMode() noexcept;
    void setEnvelope(DvkModulator* modulator);
    DvkModulator* getEnvelope() const noexcept { return envelope.load(std::memory_order_acquire); }
    void stopAllVoicesNow() noexcept;
    // Audio thread, after a block that came out not finite: stops every voice at once, forgets
    // the stolen voices' tail and clears the signal state of every effect of the layer
    // (DvkEffect::clearSignalState), so that nothing the bad values reached plays on.
    void clearAfterNonFiniteOutput() noexcept ZORV_NONBLOCKING;
    void fadeOutAllVoices() noexcept;
    bool isSoloed() const noexcept;
    void setSolo(bool on) noexcept;
    bool isClone() const noexcept { return !clonedFrom.empty(); }
    int64_t getCloneIndex() const noexcept { return cloneIndex; }
    bool isOff() const noexcept { return off; }
    void setOff(bool on) noexcept { off = on; }
    void updateCost();
    float getFixedCost() const noexcept { return fixedCost; }
    float getVoiceCost() const noexcept { return voiceCost; }
    // polyphony x voice cost + fixed cost.
    float getLayerTotalCost() const noexcept;

    LayerSettings& getLayerSettings() noexcept { return *layerSettings; }
    const LayerSettings& getLayerSettings() const noexcept { return *layerSettings; }
    LayerGlobalOscParameters* getGlobalOscParameters() const noexcept { return globalOscParameters; }
    LayerModulationProcessor* getModulationProcessor() const noexcept { return modulationProcessor.get(); }
    Halvern::VuMeterProvider& getOutputMeter() noexcept { return outputMeter; }
    DvkInstrument* getOwnerInstrument() const noexcept;

    Oscillators& getOscs() noexcept { return oscs; }
    Effects& getFxs() noexcept { return fxs; }
    Effects& getPreLevelFxs() noexcept { return preLevelFxs; }
    Effects& getPostLevelFxs() noexcept { return postLevelFxs; }
    Effects& getVoiceFxs() noexcept { return voiceFxs; }
    Modulators& getMods() noexcept { return mods; }
    Modulators& getVoiceMods() noexcept { return voiceMods; }
    Modulators& getLayerMods() noexcept { return layerMods; }
    MidiPlayers& getMidiPlayers() noexcept { return midiPlayers; }

    // The voice-manager limit set by the last applyPolyphony.
    int64_t getPolyphonyLimit() const noexcept { return polyphonyLimit.load(std::memory_order_relaxed); }
    bool wasParameterSetSinceTick() const noexcept { return parameterSetSinceTick.load(std::memory_order_relaxed); }
    void clearParameterSetSinceTick() noexcept { parameterSetSinceTick.store(false, std::memory_order_relaxed); }

    // ---- LayerServices ----------------------------------------------------------------------
    const std::string& getLayerUid() const noexcept override { return getUid(); }
    InstrumentServices* getLayerInstrument() noexcept override { return getInstrument(); }
    int32_t getPolyphony() const noexcept override { return static_cast<int32_t>(layerSettings->polyphony); }
    void markParametersChanged() noexcept override { parameterSetSinceTick.store(true, std::memory_order_relaxed); }
    const std::string& getClonedFrom() const noexcept override { return clonedFrom; }
    DvkPlugin* getMainEnvelope() const noexcept override;
    void setMainEnvelope(DvkPlugin* modulator) override;
    int32_t getHeldNotes() const noexcept override { return static_cast<int32_t>(heldNoteCount); }
    bool isPortamentoLegato() const noexcept override { return layerSettings->portamentoIsLegato; }
    bool isPortamentoRestoredVoices() const noexcept override { return layerSettings->portamentoRestoredVoices; }

    // ---- SharedModulatorRack: the layer-wide modulators, linked into every layer voice ------
    ModulatorsStack* getSharedModulatorRack() noexcept override { return &layerMods; }

    // ---- audio processing (DvkLayerProcessing.cpp; audio thread) ------------------------------
    // The voice tail that fast voice stealing leaves behind.
    struct Tail {
        float left = 0.0f;
        float right = 0.0f;
        float gain = 0.0f;
        float step = 0.0f;
    };
    // A pitch-bend glide of one MIDI channel, in semitones.
    struct BendGlide {
        float target = 0.0f;
        float step = 0.0f;
        float current = 0.0f;
        int32_t remaining = 0;
        int32_t ticks = 0;
        float inverse = 1.0f / 64.0f;
    };
    // A one-pole smoothed output gain of one channel.
    struct OutputGain {
        float coefficient = 0.0f;
        float current = 1.0f;
        float target = 1.0f;
        float threshold = 1e-6f;
        bool settled = true;
    };
    static constexpr int32_t kNumMidiChannels = 16;
    // A layer whose voices and tail have ended stays active while its output (the layer-wide
    // effects' decay) reaches -100 dBFS in a span, and goes idle only after it stayed below
    // that for kQuietSeconds and for the longest silent gap its effects' tails allow
    // (DvkEffect::getTailFrames: a delay's time before its next echo).
    static constexpr float kAudibleFloor = 1e-5f;
    static constexpr float kQuietSeconds = 0.01f;
    static constexpr int64_t kLongQuiet = int64_t{1} << 60;

    // The layer's MIDI entry (routed by the instrument): through the MIDI players, then the
    // voices and the MIDI-listening modules.
    void handleMidiEvent(const VstMidiEvent& event) noexcept { processEvent(event, true); }
    void processMidiEvent(const uint8_t* bytes) noexcept override;
    void processEvent(const VstMidiEvent& event, bool throughPlayers) noexcept;
    // One block: automatic note, MIDI players and their scheduled events, spans of voices,
    // tail, layer-wide effects around the level and pan stage, metering. True when the layer
    // was active in the block.
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    bool processVoicesAccumulating(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    // The gains a block left to its caller (processVoicesForMix): `deferred` false means the
    // outputs hold the layer's output with its level and pan applied.
    struct MixGains {
        bool deferred = false;
        float left = 1.0f;
        float right = 1.0f;
    };
    // processVoices into outputs from frame 0, for a caller that adds the outputs into a mix:
    // when the block is one span at settled gains with no post-level effect and no meter
    // watching, the level and pan stage is left to the caller's add (out += x * gain, the same
    // products and sums as scaling first), saving a pass over the block.
    bool processVoicesForMix(float** inputs, float** outputs, int32_t count, MixGains& gains) noexcept;
    // The control tick: gains settle, bend glides move, the layer's modules tick.
    void refresh() noexcept override;
    // The reduced tick of a layer the instrument skips: the oscillator-wide module and the
    // modulation target only.
    void tickGlobalParameters() noexcept;
    // Level and pan targets from the modulation target; with `jump` the gains start there.
    void recomputeGains(bool jump) noexcept;
    void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void allNotesOff(int32_t channel) noexcept override;
    void pitchBend(int32_t channel, float value) noexcept override;
    void controlChange(int32_t channel, int32_t controller, int32_t value) noexcept override;
    void polyPressure(int32_t channel, int32_t note, int32_t value) noexcept override;
    void channelPressure(int32_t channel, int32_t value) noexcept override;
    // A stolen voice's last output joins the tail (fast voice stealing).
    void handOverToTail(float left, float right, float step) noexcept;

    bool isActive() const noexcept { return active; }
    // Idle: not active, not marked "alwaysPlaying" and no MIDI input waiting.
    bool isIdle() const noexcept { return !active && !layerSettings->alwaysPlaying && midiInput.empty(); }
    // See the class comment; any thread.
    static constexpr uint32_t kMidiInputEntries = 256;
    bool postMidiInput(uint32_t message) noexcept override;
    bool isAllNotesOffInProgress() const noexcept override { return allNotesOffInProgress; }
    float getCurrentBend(int32_t channel) const noexcept {
        return channel >= 0 && channel < kNumMidiChannels ? bendGlide[channel].current : 0.0f;
    }
    const BendGlide& getBendGlide(int32_t channel) const noexcept { return bendGlide[channel & 15]; }
    float getSmoothedPitchBend(int32_t channel) const noexcept override { return getCurrentBend(channel); }
    const Tail& getTail() const noexcept { return tail; }
    const OutputGain& getOutputGain(int32_t side) const noexcept { return outputGains[side & 1]; }
    uint32_t getNoteOnCount() const noexcept { return noteOnCount; }

private:
    bool renderSpan(float** outputs, int32_t position, int32_t frames) noexcept;
    template <typename F>
    void forEachMidiListener(F&& f) noexcept;
    template <typename F>
    void withVoiceManager(F&& f) noexcept;
    void resetProcessingState() noexcept;
    // Handles the MIDI input's waiting messages (audio thread, start of a block).
    void drainMidiInput() noexcept;

    // Reads a layer state (restoring or applied).
    bool readLayerState(const picojson::value& state, bool restoring);
    void buildGlobalOscParameters(const picojson::value* state);
    void disposeGlobalOscParameters(std::vector<std::string>* removedUids);
    // Forgets `module` in the level racks of its kind (before it is replaced or removed).
    void removeFromLevelRacks(DvkPlugin* module);
    void placeModule(DvkPlugin* module);
    void resortEffects();
    void resortModulators();
    // Solo bookkeeping before parameter 5 takes `value`.
    void soloWillChange(float value) noexcept;
    static void applyPolyphonyOnMainThread(void* layer, void* unused);

    std::unique_ptr<LayerSettings> layerSettings;
    Oscillators oscs;
    Effects fxs;
    Modulators mods;
    Effects preLevelFxs;
    Effects postLevelFxs;
    Effects voiceFxs;
    Modulators voiceMods;
    Modulators layerMods;
    MidiPlayers midiPlayers;
    std::atomic<DvkModulator*> envelope{nullptr};
    std::unique_ptr<LayerModulationProcessor> modulationProcessor;
    LayerGlobalOscParameters* globalOscParameters = nullptr;
    Halvern::VuMeterProvider outputMeter{2};
    // Written by any thread, read by the audio thread.
    Halvern::LockFreeQueue<uint32_t> midiInput{kMidiInputEntries + 1};
    uint32_t heldNoteCount = 0;
    uint32_t noteOnCount = 0;
    bool active = false;
    bool allNotesOffInProgress = false;
    Tail tail;
    // Frames for which nothing fed the layer-wide effects (no voice, no tail) and the layer's
    // output stayed below kAudibleFloor; saturates. Starts "long quiet", so that a layer whose
    // effects were never fed goes idle after its first quiet span.
    int64_t quietFrames = kLongQuiet;
    // Whether a voice or the tail reached the layer-wide effects since their state was last
    // cleared (the layer going idle clears it, so that nothing they hold plays later).
    bool effectsFed = false;
    BendGlide bendGlide[kNumMidiChannels];
    OutputGain outputGains[2];
    // Set by processVoicesForMix for its block: the frames of the block, and the gains the
    // span left unapplied.
    int32_t mixBlockFrames = -1;
    MixGains mixGains;
    // False from start (or a rate change) until the layer first sounds: the level and pan gains
    // then start on the targets of the layer's first control tick, since the preset's values
    // reach the modulation target only with that tick (gliding there would start the first note
    // from the gains of the defaults).
    bool gainsPrimed = false;
    // Set by applySettings (main thread): the next sounding span recomputes the gains.
    std::atomic<bool> gainsRecomputeWanted{false};
    // The pan gains of the last pan value and centre compensation (recomputeGains runs every
    // span with nearly always the same pan).
    ModuleValueHelpers::PanGainMemo panMemo;
    bool off = false;
    float fixedCost = 0.0f;
    float voiceCost = 0.0f;
    std::atomic<int64_t> polyphonyLimit{16};
    std::atomic<bool> parameterSetSinceTick{false};
    std::string clonedFrom;
    int64_t cloneIndex = 0;
};

} // namespace Dvk
