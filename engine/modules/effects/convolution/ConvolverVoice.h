#pragma once
// Dvk::Conv::ConvolverVoice<E>: the convolver's voice for one engine kind E (DirectConvolver,
// FftConvolver, TwoStageConvolver<H> or BackgroundTwoStageConvolver<H>). For each of the two
// impulse slots it holds an EnginePair (a left and a right engine with the impulse's
// normalisation gains and the output gains) and routes its stereo input through them, one
// latency block (the largest power of two not above "shortFFtSize") at a time:
//   - "forceMonoProcessing": the input average through slot 1's left engine, to both outputs;
//   - "preserveStereo": slot 1 takes (L, R) to (L, R), slot 2 the crossed paths (R, L);
//   - otherwise slot 1 takes the left input to both outputs, slot 2 the right input.
// "Gain" g scales the normalised level by 2^(2g - 1).
//
// New impulses arrive through changeImpulse: the pair is built there (allocation, partitioning;
// background engines take the process's shared far-tail workers, TailPassPool.h), published
// with one atomic exchange and the previous pair destroyed (its pending passes withdrawn) once
// the audio thread's readers have left it. A pair that cannot be built (no memory, no worker
// thread) leaves the slot empty.
//
// Threading: processBlock, clearState (resetVoice), start and handleParameterChange run on the
// audio thread; they take no lock, only enter and leave the slots' reader hand-overs while they
// use a pair. Construction, changeImpulse, onSettingsChanged (processing held) and destruction
// run off the audio thread. The output gains are relaxed atomics in the pair, written by the
// audio thread's parameter changes and by changeImpulse before the pair is published.

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/model/DvkEffect.h"
#include "engine/modules/effects/convolution/ImpulseSettings.h"
#include "framework/core/IBlockSizeBuffers.h"
#include "framework/core/ReaderHandOver.h"

namespace Dvk::Conv {

class ConvolverEffect;

// What the effect calls on each of its voices when a slot's impulse changes.
class VoiceWithChangeableImpulse {
public:
    virtual ~VoiceWithChangeableImpulse() = default;
    // slot 1 or 2; a null impulse empties the slot. Not on the audio thread.
    virtual void changeImpulse(int32_t slot, const ImpulseSettings* impulse) noexcept = 0;
};

// The engines of one slot. E is built by `init` with the short block size alone (plain
// engines) or with the short and long sizes (two-stage engines).
template <class E>
struct EnginePair {
    E left;
    E right;
    bool leftActive = false;
    bool rightActive = false;
    bool empty = true;
    float normalisationLeft = 0.0f;
    float normalisationRight = 0.0f;
    std::atomic<float> gainLeft{0.0f};
    std::atomic<float> gainRight{0.0f};

    // Builds the engines from the impulse (none: an empty pair). Throws std::bad_alloc and
    // std::system_error (no far-tail worker could start).
    EnginePair(const ImpulseSettings* impulse, size_t shortSize, size_t longSize);
};

template <class E>
class ConvolverVoice : public DvkEffect::EffectVoiceWithLatency, public VoiceWithChangeableImpulse {
public:
    explicit ConvolverVoice(ConvolverEffect* owner);
    ~ConvolverVoice() override;
    ConvolverVoice(const ConvolverVoice&) = delete;
    ConvolverVoice& operator=(const ConvolverVoice&) = delete;

    void handleParameterChange(int32_t index, float value) noexcept override;
    // Clears the latency rings and the engines' running state (the voice's start and a reset
    // come here); sizes stay as construction and onSettingsChanged made them: the start runs on
    // the audio thread, where resizing (allocating) may not happen, so new block sizes reach a
    // voice when the settings change (processing held) rather than at its next start.
    void updateVoice() noexcept override;
    void onSettingsChanged() noexcept override;
    bool processBlock(float** inputs, float** outputs, int32_t length) noexcept ZORV_NONBLOCKING override;
    void changeImpulse(int32_t slot, const ImpulseSettings* impulse) noexcept override;

    // The pair of slot 1 or 2 (tests; not while the slot may change).
    const EnginePair<E>* getPair(int32_t slot) const noexcept { return slots[slot == 2 ? 1 : 0].pair.load(); }

private:
    struct Slot {
        std::atomic<EnginePair<E>*> pair{nullptr};
        Halvern::ReaderHandOver readers;
    };

    // Rings and scratch sized to "shortFFtSize"; the dry-signal option. Not on the audio thread.
    void applySizes() noexcept;
    float gainFactor() const noexcept;
    void runPair(EnginePair<E>& pair, const float* x, const float* y, float* outL, float* outR, int32_t n) noexcept;
    void exchange(Slot& slot, EnginePair<E>* next) noexcept;

    ConvolverEffect& effect;
    Slot slots[2];
    Halvern::IBlockSizeBuffers scratch{2, 0};
    // 2^(2 "Gain" - 1): written by parameter changes (audio thread), read by changeImpulse.
    std::atomic<float> factor{1.0f};
    size_t shortSize = 128;
    size_t longSize = 8192;
};

} // namespace Dvk::Conv
