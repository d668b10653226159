#pragma once
// Dvk::DvkEffect: the base of every module that processes stereo audio in place (filters,
// dynamics, time and modulation effects, effect chains and buses, wrapped library effects).
//
// On top of the module base it fixes two inputs and two outputs, adds parameter 3 "Dry/Wet"
// (default 1, fully wet) and 4 "unused", never zeroes the outputs before its voices run
// (processVoices accumulates), and offers a 200 ms bypass fade that kinds switch on with
// `usesBypassFade` (the chain voice advances it, EffectChain.h). Two voice building blocks live
// here: VoiceWithDryWetDezipper (a smoothed dry/wet amount) and EffectVoiceWithLatency (audio
// processed in fixed power-of-two blocks, played back one block later).
//
// Bypass with a fade: activating clears the bypass flag at once and fades in; bypassing starts
// a fade-out and leaves the flag clear until the fade has reached 0, when the chain voice calls
// setBypassed (true) again and the flag is set. While the instrument loads a state, or when the
// processing rate is below 5 Hz (a fade of 0 samples), bypass switches at once.
//
// Threading: setBypassed runs on the thread that sets parameter 0 (host automation, the control
// tick) and, at the end of a fade-out, on the audio thread. The fade fields are plain values
// read and advanced by the audio thread's chain voice without a lock; a change during a block
// takes effect from the next sample read. Latency voices have no locking of their own: all
// their operations arrive through their module's voice operations.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/model/Dezipper.h"
#include "engine/model/DvkPlugin.h"
#include "framework/core/Realtime.h"

namespace Dvk {

class DvkEffect : public DvkPlugin {
public:
    template <class V>
    class VoiceWithDryWetDezipper;
    class EffectVoiceWithLatency;

    static constexpr int32_t kDryWetParameter = kFirstKindParameter;      // 3
    static constexpr int32_t kUnusedParameter = kFirstKindParameter + 1;  // 4
    static constexpr int32_t kNumEffectParameters = kFirstKindParameter + 2;
    // Concrete effects number their own parameters from here.
    static constexpr int32_t kFirstEffectParameter = kNumEffectParameters;

    DvkEffect(InstrumentServices* instrument, const std::string& uid);
    ~DvkEffect() override;

    int32_t getNumInputs() const override { return 2; }
    int32_t getNumOutputs() const override { return 2; }
    // "Dry/Wet", "unused" (3, 4) over the module base's.
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }

    // The outputs already hold the signal the effect processes: never zeroed first.
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;

    // Parameter 0 goes through the effect's setBypassed (with its fade) instead of the base's.
    void filterParameterValue(int32_t index, float& value) noexcept override;
    // See the file comment. Hides the module base's operation of the same name.
    void setBypassed(bool bypass) noexcept override;
    void onVoicesRebuilt() override;
    // Sets the level and rebuilds the voices, even at the level already set; unlike the module
    // base it checks nothing and posts no instrument-changed notice.
    void changeProcessingLevel(int32_t level) override;

    // True for kinds whose bypass fades (effect chains and buses).
    virtual bool usesBypassFade() const noexcept { return false; }

    // Forgets what the effect's processing carries from one block to the next (filter and
    // detector states, delay lines, latency rings, a chain's feedback), as after its start; its
    // parameters and settings stay. The instrument calls it when a block came out not finite
    // (InternalPlugin::onNonFiniteOutput): a NaN or an infinity that reached such a state would
    // otherwise be played on for ever, and the plug-in object would turn the effect's whole
    // output into silence. The base resets every voice of the effect (DvkVoice::resetVoice, the
    // clearing a transport clear or a suspend makes, which each kind's updateVoice defines).
    // Audio thread, under the processing mutex: allocates nothing, takes no lock.
    virtual void clearSignalState() noexcept ZORV_NONBLOCKING;

    // How long (frames) the effect's output may stay silent after its input fell silent and
    // still sound again: a delay's time to its next echo, a latency ring's length. A layer whose
    // voices have ended keeps running its effects through a quiet gap this long before it goes
    // idle (DvkLayer). 0, the base's answer, suits an effect whose output decays without gaps
    // (the layer then stops once the decay is below its floor). Audio thread.
    virtual int64_t getTailFrames() const noexcept { return 0; }

    // ---- bypass fade (advanced by the chain voice on the audio thread) ----------------------
    float bypassFadeTarget = 1.0f;
    float bypassFadeIncrement = 0.0f;
    float bypassFadeGain = 1.0f;
    int32_t bypassFadeRemaining = 0;
    int32_t bypassFadeLength = 0;
    float bypassFadeInverseLength = 0.0f;

    // Ends a running fade at once: remaining 0, gain = target, increment 0.
    void finishBypassFade() noexcept;
};

// A voice with a smoothed dry/wet amount (parameter 3). V is a module voice type.
template <class V>
class DvkEffect::VoiceWithDryWetDezipper : public V {
public:
    using V::V;

    void handleParameterChange(int32_t index, float value) noexcept override {
        V::handleParameterChange(index, value);
        if (index != kDryWetParameter)
            return;
        dryWetTarget = value;
        dryWetThreshold = Dezipper::thresholdFor(value, dryWet);
        dryWetSettled = value == dryWet;
    }

    void start() noexcept override {
        V::start();
        dryWet = dryWetTarget;
        dryWetSettled = true;
    }

    void updateVoice() noexcept override {
        V::updateVoice();
        dryWet = dryWetTarget = dryWetParameter();
        dryWetSettled = true;
    }

    // The voice's value of parameter 3, 0 when it holds fewer than 4 values.
    float dryWetParameter() const noexcept {
        return this->getNumModulationValues() > kDryWetParameter ? this->getModulationValue(kDryWetParameter)
                                                                 : 0.0f;
    }

    float dryWetCoefficient = 0.0f;
    float dryWet = 0.0f;
    float dryWetTarget = 0.0f;
    float dryWetThreshold = 0.000001f;
    bool dryWetSettled = true;
};

// A voice that collects its input into blocks of a power-of-two length, processes each full
// block at once (processBlock) and plays the processed block back one block later. Its latency
// is one ring length. A new voice has rings of one zeroed sample until setLatencyBlockSize.
class DvkEffect::EffectVoiceWithLatency : public DvkPlugin::DvkVoice {
public:
    explicit EffectVoiceWithLatency(DvkPlugin* owner);
    ~EffectVoiceWithLatency() override;

    int32_t getNumChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    void updateVoice() noexcept override;

    // Processes one full block from the two input rings into the two output rings.
    virtual bool processBlock(float** inputs, float** outputs, int32_t length) noexcept ZORV_NONBLOCKING = 0;
    // Writes count frames from offset: dry + (wet - dry) x "Dry/Wet", wet being the block
    // processed one block earlier.
    virtual void mixDryWet(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept;

    // A length other than the ring size resizes the rings to 2^floor(log2(length)) samples (1
    // for 0 or 1) and clears them; the same length does nothing. Named apart from the module
    // voice's setBlockSize hook, which passes the host's block size and must not resize the
    // rings. Allocates (without throwing: on failure the rings are empty and render passes the
    // dry signal): call it from the concrete voice's start, not while rendering.
    void setLatencyBlockSize(int32_t length) noexcept;
    void setLatencyOption(bool delayDry) noexcept { alsoDelayDrySignal = delayDry; }
    void clearBuffers() noexcept;

    int64_t getRingSize() const noexcept { return size; }
    int32_t getFill() const noexcept { return fill; }

protected:
    int32_t fill = 0;
    bool alsoDelayDrySignal = false;
    std::unique_ptr<float[]> rings[4];  // input left, input right, output left, output right
    int64_t size = 0;
    int64_t mask = 0;
};

} // namespace Dvk
