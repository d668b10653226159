#pragma once
// Dvk::ParallelEffectChain: an effect module that holds its own effects stack ("fxs") and routes
// its input through those effects in one of four modes before mixing the result with the dry
// signal: 0 "Parallel", 1 "Feedback (//)", 2 "Feedback (==)", 3 "Serial". Its bypass fades
// (usesBypassFade).
//
// This file holds the audio side of every chain, the voice ParallelEffectChain::Voice (routing,
// dry/wet dezipper, bypass fade), and the least of the chain module that the voice needs: its
// parameters, the effects stack, a four-channel block-buffer set (channels 0-1 scratch, 2-3
// accumulator), the two settings "dryWetDezipperTime" (ms) and "silentMutesOutput", and its
// effects saved under "fxs" of its state. The chain's modulator stacks, its JSON settings and
// its script access are not part of it.
//
// Parameter defaults (the chain's parameters 5-11): Mode 0 (Parallel), Feedback1 and
// Feedback2 0.5 (no feedback), both feedback mixes 0, FX Mix 0.5, Silent Out 0.
//
// Threading: the module is built, started, sized and filled on the main thread; the voice runs
// on the audio thread and neither allocates nor locks (the buffers are sized before processing;
// a render longer than the buffers is processed in buffer-sized pieces). The bypass fade fields
// are written by setBypassed on any thread and advanced by the voice without a lock.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/model/DvkEffect.h"
#include "engine/model/DvkEffectsStack.h"
#include "engine/model/EffectChainMacroVoice.h"
#include "framework/core/IBlockSizeBuffers.h"

namespace Dvk {

struct ParallelEffectChainSettings {
    float dryWetDezipperTime = 0.0f;  // ms; 0: no smoothing
    bool silentMutesOutput = false;
};

class ParallelEffectChain : public DvkEffect {
public:
    class Voice;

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
    // Empties the effects stack (disposing its effects), then the effect base.
    ~ParallelEffectChain() override;

    void start() override;
    void setBlockSize(int32_t frames) override;

    int32_t getNumParameters() const override { return kNumChainParameters; }
    std::string getParameterName(int32_t index) const override;
    float getParameterDefault(int32_t index) const override;
    std::string getParameterDisplay(int32_t index, float value) const override;
    const DvkPluginInfo& getPluginInfo() const override;
    std::string getTypeId() const override { return "@ParallelChain"; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    bool usesBypassFade() const noexcept override { return true; }
    // The module's state plus "fxs" (the effects stack's form); reading applies "fxs" when present.
    void getProgramState(picojson::value& object, bool forState) override;
    bool setProgramState(const picojson::value& value, bool fullState) override;

    EffectsStack& getEffects() noexcept { return effects; }
    Halvern::IBlockSizeBuffers& getBlockBuffers() noexcept { return buffers; }
    ParallelEffectChainSettings& getChainSettings() noexcept { return chainSettings; }
    float getDryWetDezipperTime() const noexcept { return chainSettings.dryWetDezipperTime; }
    bool getSilentMutesOutput() const noexcept { return chainSettings.silentMutesOutput; }

    // The mode index of a parameter value: trunc(value x 3 + 0.5).
    static int32_t modeOf(float value) noexcept { return static_cast<int32_t>(value * 3.0f + 0.5f); }

private:
    void sizeBuffers(int32_t frames);

    EffectsStack effects;
    Halvern::IBlockSizeBuffers buffers{4, 0};
    ParallelEffectChainSettings chainSettings;
};

class ParallelEffectChain::Voice : public DvkEffect::VoiceWithDryWetDezipper<DvkPlugin::DvkVoice>,
                                   public MacroVoiceBase {
public:
    explicit Voice(ParallelEffectChain* owner);
    ~Voice() override;

    int32_t getNumChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void noteOff(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void onFreed() noexcept override;
    void setNote(int32_t note, int32_t velocity) noexcept override;
    void deferNoteOff(int32_t velocity) noexcept override;
    void resetFade() noexcept override;
    void startContextual() noexcept override;
    void updateVoice() noexcept override;
    void onChildDestroyed(Halvern::IVoice* child) noexcept override;
    void onChildFreed(Halvern::IVoice* child) noexcept override;
    void onSettingsChanged() noexcept override { updateVoice(); }
    void onChannelValueStep() noexcept override;
    void processBypassed(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    DvkVoice* findVoiceOfModule(int64_t serial) noexcept override;

    EffectsStack* getChildEffectsStack() const noexcept override { return &chain->getEffects(); }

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
