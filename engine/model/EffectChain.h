#pragma once
// Dvk::ParallelEffectChain: an effect module that holds its own effects stack ("fxs") and routes
// its input through those effects in one of four modes before mixing the result with the dry
// signal: 0 "Parallel", 1 "Feedback (//)", 2 "Feedback (==)", 3 "Serial". Its bypass fades
// (usesBypassFade).
//
// The module holds its effects stack ("fxs"), its modulator rack ("mods", every child modulator)
// and two non-owning lists of those modulators by processing level: per-voice modulators (level
// 0) give every chain voice a child voice of their own; single-voice modulators run one shared
// voice whose links are connected into every chain voice as it starts. Every child module has
// the chain as its parent and the chain's layer and instrument. The settings object
// ParallelEffectChainSettings is saved under "pluginSettings" ("presetsFolder",
// "preserveDryWetStatus", "silentMutesOutput", "dryWetDezipperTime"). The voice
// ParallelEffectChain::Voice (a MacroVoice with the dry/wet dezipper) does the routing, the
// dry/wet mix and the bypass fade.
//
// Parameter defaults (the chain's parameters 5-11): Mode 0 (Parallel), Feedback1 0 and
// Feedback1 Mix 0 (effect 1 gets its own previous output at gain -1), Feedback2 0 and
// Feedback2 Mix 1 (effect 2 gets effect 1's previous output at gain -1), FX Mix 0.5, Silent
// Out 0.
//
// Removal of children goes through the engine's event hub: the chain asks for each child's
// deletion with the hub's `deleteModule` (the primary instrument detaches, announces and
// disposes the module) and drops a child from its racks when `moduleRemoved` names it.
//
// Script access: `getModuleByName` is the lookup behind the chain's script method
// "getModuleByName"; binding it to scripts belongs to the module script bindings.
//
// Threading: the module is built, started, sized, filled and loaded on the main thread; the
// voice, refresh and MIDI run on the audio thread and neither allocate nor lock (the buffers are
// sized before processing and each voice's child lists are reserved when the voices are rebuilt;
// a render longer than the buffers is processed in buffer-sized pieces). The racks are read
// under their reader counts and changed by copy-and-swap. The bypass fade fields are written by
// setBypassed on any thread and advanced by the voice without a lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/DvkEffectsStack.h"
#include "engine/model/MacroVoice.h"
#include "engine/model/DvkModulator.h"
#include "engine/model/ModuleRegistryTable.h"
#include "framework/core/IBlockSizeBuffers.h"

namespace Dvk {

// The chain's options. Reading resets every field first; a missing key keeps the default.
class ParallelEffectChainSettings : public DvkPlugin::Settings {
public:
    std::string presetsFolder;         // sub-folder of the chain's panel presets
    bool preserveDryWetStatus = false; // a preset loaded into the chain keeps "Dry/Wet"
    bool silentMutesOutput = false;    // "Silent Out" writes silence instead of leaving the output
    float dryWetDezipperTime = 0.0f;   // ms; 0: no smoothing

    using Settings::setState;
    void getState(picojson::value& value) override;
    // False (and nothing changed) for a value that is not an object.
    bool setState(const picojson::value& value) override;
    void reset() override;
};

class ParallelEffectChain : public DvkEffect {
public:
    class Voice;

    // Creates a child effect of a type id with a uid for the chain's effect rack, or none.
    using EffectCreator = std::function<DvkEffect*(std::string_view typeId, InstrumentServices* instrument,
                                                   const std::string& uid)>;

    enum Parameter : int32_t {
        kMode = 5,
        kFeedback1 = 6,
        kFeedback1Mix = 7,
        kFeedback2 = 8,
        kFeedback2Mix = 9,
        kFxMix = 10,
        kSilentOut = 11,
        kNumChainParameters = 12
    };
    enum Mode : int32_t { kParallel = 0, kFeedbackParallel = 1, kFeedbackSerial = 2, kSerial = 3 };

    ParallelEffectChain(InstrumentServices* instrument, const std::string& uid);
    // Empties the effects stack (disposing its effects), the two modulator lists, then the
    // modulator rack (disposing its modulators), then the effect base.
    ~ParallelEffectChain() override;

    // Starts the effects and both modulator lists, then the base; sizes the buffers;
    // subscribes to the hub's moduleRemoved (see onModuleRemoved).
    void start() override;
    // The base's stop, then the modulators' and the effects'.
    void stop() override;
    // The effects, the per-voice and the single-voice modulators, then the base.
    void detach() override;
    // The chain's voices, then the modulators' voices, then the effects' voices.
    void stopAllVoices(bool deferred) noexcept override;
    // The chain's voices, then the modulators, then the effects.
    void suspend() override;
    void resume() override;
    // The module base does not dispatch setSealed to kinds, so it reaches the children only
    // when called on the chain itself (the chain calls it so on its root container).
    // setSealed: the base, then the effects, the per-voice and the single-voice modulators.
    void setSealed(bool on);
    // Takes on the effects' MIDI and transport capabilities (so that the instrument passes
    // MIDI, rate and block-size changes to the chain, which passes them on); then the effects,
    // the per-voice and the single-voice modulators, then the base.
    void syncModulatedValues(bool keepVoices) override;
    // True when an effect needs them; false without effects.
    bool voicesNeedSampleRateRefresh() const override;
    bool voicesNeedBlockSizeRefresh() const override;
    // The base, then the effects that need the notification.
    void setSampleRate(float rate) override;
    void setBlockSize(int32_t frames) override;
    // The modulators' and effects' control ticks (per-voice and single-voice modulators, then
    // effects), then the chain's own.
    void refresh() noexcept override;
    // Every modulator, then every effect that wants MIDI, then the chain itself.
    void processMidiEvent(const uint8_t* bytes) noexcept override;
    // The base, then the modulators and the effects.
    void setLayer(LayerServices* layer) override;
    // The modulators and the effects, then the base.
    void setInstrument(InstrumentServices* instrument) override;
    // Each effect gets the level; each modulator 1 when the level is not 0, else keeps its own.
    void setProcessingLevelRaw(uint8_t level) override;
    // The base and every child without notice; with `updateContext` the chain's contextual
    // state; then every chain voice reserves its child lists for the racks.
    void rebuildVoices(bool notify, bool updateContext) override;
    // Starts the shared voices of the single-voice modulators and of the effects with a level
    // other than 0, then the chain's own (whose children then take those voices).
    void updateContextualState() override;

    static constexpr std::string_view kTypeId = "@ParallelChain";
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<ParallelEffectChain>(); }
    // "Mode" .. "Silent Out" (5 .. 11) over the effect base's.
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    bool usesBypassFade() const noexcept override { return true; }

    // The panel-preset sub-folder: the settings' "presetsFolder" with its "", "." and ".."
    // components dropped, so that it never leads outside the chain's panel-preset folder.
    std::string getPanelPresetFolder() const override;
    // Stores the folder into the settings (kept across a panel-preset load).
    void setPanelPresetFolder(const std::string& folder) override;

    // The module's state plus "fxs" (the effects stack's array) and "mods" (the modulator
    // rack's array); the two modulator lists are not saved.
    void getProgramState(picojson::value& object, bool forState) override;
    // Asks for the removal of every child, then loads "fxs" and "mods" (a missing key loads an
    // empty rack), files the modulators by level, then the base state. `fullState` is the
    // engine's own state, whose uids are kept. Any other load (a preset) is read from a copy
    // whose uids are renamed below the chain's uid ("<chain uid>_"), keeps "Dry/Wet" when the
    // settings ask for it, ends the bypass fade at once (bypassed exactly when it faded to 0)
    // and restarts the root container (stop, start, values synced without and with voices).
    // Answers the conjunction of the three loads.
    bool setProgramState(const picojson::value& value, bool fullState) override;

    // ---- children (main thread) ---------------------------------------------------------------
    // Creates an effect / a modulator of the type id with the uid and adds it; none for an
    // unknown type id (nothing changes).
    DvkEffect* createEffect(const std::string& typeId, const std::string& uid);
    DvkModulator* createModulator(const std::string& typeId, const std::string& uid);
    // Takes a modulator made elsewhere into the modulator rack (the chain owns it from then on).
    void addModulator(DvkModulator* modulator);
    // Re-files the modulators into the per-voice and single-voice lists by their current level.
    void refileModulators();
    // A module of the instrument went away: the chain's own uid asks for the removal of all its
    // children (containers that reload their chains announce them so); a child of the chain
    // leaves the chain's racks (it belongs to the caller from then on), its voices stop and the
    // chain rebuilds its voices.
    void onModuleRemoved(const std::string& uid);
    // A child modulator whose processing level changed moves to the list of its new level and
    // the chain's voices are rebuilt; other modulators change nothing.
    void onModulatorChanged(DvkModulator* modulator);
    // Asks the engine's hub (`deleteModule`) to delete every child effect, then every child
    // modulator, in rack order. Without an engine hub nothing is asked.
    void requestChildRemoval();
    // The module at the top of the container links (the chain itself when it has no parent).
    DvkPlugin* getRootContainer() noexcept;
    // Child effects are created by `creator` in place of the effect kind factory (none: the
    // factory again). Tests use it to fill chains with effect kinds of their own.
    void setEffectCreator(EffectCreator creator) { effects.creator = std::move(creator); }
    // A copy of a child (effect or modulator) with fresh uids, added to the chain; or none.
    DvkPlugin* duplicateChild(DvkPlugin* child) override;
    // The first direct child, effects first, then modulators, whose instance name is `name`
    // (byte for byte); none when no child has it. The script method "getModuleByName" answers
    // with it.
    DvkPlugin* getModuleByName(const std::string& name) const;

    EffectsStack& getEffects() noexcept { return effects; }
    ModulatorsStack& getModulators() noexcept { return modulators; }
    ModulatorsStack& getPerVoiceModulators() noexcept { return perVoiceModulators; }
    ModulatorsStack& getSingleVoiceModulators() noexcept { return singleVoiceModulators; }
    Halvern::IBlockSizeBuffers& getBlockBuffers() noexcept { return buffers; }
    ParallelEffectChainSettings& getChainSettings() noexcept { return chainSettings; }
    float getDryWetDezipperTime() const noexcept { return chainSettings.dryWetDezipperTime; }
    bool getSilentMutesOutput() const noexcept { return chainSettings.silentMutesOutput; }

    // The mode index of a parameter value: trunc(value x 3 + 0.5).
    static int32_t modeOf(float value) noexcept { return static_cast<int32_t>(value * 3.0f + 0.5f); }

private:
    void sizeBuffers(int32_t frames);
    void mergeChildCapabilities() noexcept;
    // The load itself: removal requests, both racks, the module state; without `keepUids`
    // the bypass fade ends at once.
    bool loadProgramState(const picojson::value& value, bool keepUids);
    // Gives a child module the chain as parent and the chain's layer and instrument.
    void adopt(DvkPlugin& child);
    void adoptAll();

    // The effect rack, creating its effects through the chain's creator when one is set.
    class ChildEffects : public EffectsStack {
    public:
        using EffectsStack::EffectsStack;
        DvkEffect* createPlugin(const std::string& typeId, const std::string& uid) override;
        EffectCreator creator;
    };

    ChildEffects effects;
    ModulatorsStack perVoiceModulators;
    ModulatorsStack singleVoiceModulators;
    ModulatorsStack modulators;
    Halvern::IBlockSizeBuffers buffers{4, 0};
    ParallelEffectChainSettings chainSettings;
};

// One chain voice: the container voice of the chain's effects and per-voice modulators.
class ParallelEffectChain::Voice : public MacroVoice<DvkEffect::VoiceWithDryWetDezipper<DvkPlugin::DvkVoice>> {
public:
    explicit Voice(ParallelEffectChain* owner);
    ~Voice() override;

    bool render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    // Clears the feedback state, updates the children, ends the chain's bypass fade and sets
    // up the dezipper from the chain's settings.
    void updateVoice() noexcept override;
    void onSettingsChanged() noexcept override { updateVoice(); }

    // Container answers: the chain's layer, its effects and per-voice modulators, itself.
    LayerServices* getLayer() const noexcept override { return chain->getLayer(); }
    EffectsStack* getEffectRack() const noexcept override { return &chain->getEffects(); }
    ModulatorsStack* getModulatorRack() const noexcept override { return &chain->getPerVoiceModulators(); }
    DvkPlugin::DvkVoice* asVoice() noexcept override { return this; }
    // The container's own links, then those of the chain's single-voice modulators.
    void connectModulationLinks() noexcept override;

    int32_t mode = 0;
    bool silentOut = false;
    float feedbackState[4] = {0.0f, 0.0f, 0.0f, 0.0f};

protected:
    // One piece of at most the buffers' length.
    void renderPiece(float** dry, float** out, int32_t count) noexcept;
    // Routes the dry pair into the accumulator; answers whether it holds the wet signal.
    bool route(float** dry, float** scratch, float** accumulator, int32_t count) noexcept;
    void routeFeedback(float** dry, float** accumulator, int32_t count) noexcept;

    ParallelEffectChain* chain;
};

} // namespace Dvk
