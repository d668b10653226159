#pragma once
// Vantor::Q6Z::PitchShifter: a time-domain pitch shifter of up to two octaves either way. Both
// channels run through short delay lines read by a tap whose delay moves by (ratio − 1)
// samples per sample; near the end of its range a second tap starts a whole number of detected
// pitch periods away and the output crossfades to it (pitch-synchronous splicing). The period
// comes from a zero-crossing detector on a band-limited mono sum. Five user modes set the
// splice length, the line length and the detector band; a sixth (reverb) mode is reached only
// through the property 'revb', for owners that embed the shifter. A mode change fades out,
// waits for three idle calls, reconfigures and fades back in.
//
// Both lines are allocated once per sample rate by prepare, at the longest length any mode
// uses, so a mode change never allocates: the engine prepares its effects on the audio thread
// (voice starts), where a reallocation could meet one made by idle on the main thread.
//
// Threading: prepare runs on the owner's processing thread or while nothing processes (it
// allocates only when the sample rate changed); process, setParameter and setProperty run on
// the processing thread and allocate nothing. idle may run on another thread at any time,
// beside process and prepare: it touches only the atomic mode-change word, counting down the
// wait and handing the reconfiguration back to process (release there, acquire in process).

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class PitchShifter : public Q6Effect {
public:
    enum Parameter { kShift, kMode, kMix, kNumParameters };
    enum Mode { kVocal, kBass, kBeats, kChords, kTextures, kReverb, kModeCount };
    enum ModeChange { kSteady, kFadingOut, kWaiting, kReconfigured, kFadingIn };
    static constexpr int kIdleCallsBeforeReconfiguration = 3;

    PitchShifter(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~PitchShifter() override;

    // 'revb' locks the reverb mode (the "Mode" parameter is ignored until 'nrvb'); 'nrvb'
    // lifts the lock without leaving the mode. Other ids are not handled.
    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    bool prepare(xrStreamInfo* stream) override;
    // The inputs and outputs may be the same buffers: each sample is read before it is written.
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void idle() noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    // The longest line any mode uses at `rate`, guard positions included.
    static int lineCapacity(float rate) noexcept;

    float rateOffsetTarget() const noexcept { return rateTarget; }
    float detectedPeriod() const noexcept { return period; }
    int lineLength() const noexcept { return length; }
    int appliedMode() const noexcept { return applied; }
    int modeChangeState() const noexcept { return modeChange.load(std::memory_order_acquire) & kStateMask; }
    size_t allocatedLineFloats() const noexcept { return left.size(); }

private:
    static constexpr int kStateMask = 0xff;
    static constexpr int kCountdownShift = 8;

    struct Frame {
        float left;
        float right;
    };

    void configureMode(int mode) noexcept;
    void clearAhead(int frames) noexcept;
    void clearPosition(int position) noexcept;
    void enterWaiting() noexcept;
    void setModeChange(int state) noexcept { modeChange.store(state, std::memory_order_release); }
    // Samples 0 .. frames − 1 of the block; returns after writing them all.
    void processSamples(float** inputs, float** outputs, int frames, int offset, float K, bool up, bool blockUp,
                        float wetIncrement, float dryIncrement) noexcept;
    Frame readTap(float delay, float K) const noexcept;
    void upwardBranch(float K) noexcept;
    void downwardBranch(float K) noexcept;
    void startSplice(float splice) noexcept;

    float wetTarget = 0.5f;
    float dryTarget = 0.0f;
    float rateTarget = 0.0f;
    float spliceLength = 0.0f;
    float wetGain = 0.5f;
    float dryGain = 0.0f;
    // Positions 0 .. length hold audio, length + 1 and length + 2 repeat positions 0 and 1.
    std::vector<float> left;
    std::vector<float> right;
    float linesRate = 0.0f;
    int length = 0;
    int writeIndex = 0;
    float s1 = 0.0f, s2 = 0.0f, y = 0.0f;
    float detectorCoefficient = 0.0f;
    float period = 500.0f;
    float sinceCrossing = 500.0f;
    float minimumPeriod = 88.2f;
    float delayA = 0.0f, delayB = 0.0f;
    float maximumDelay = 0.0f;
    float spliceIncrement = 0.0f;
    bool storedDirection = true;
    bool transitionActive = false;
    bool transitionDirection = true;
    float transitionPosition = 0.0f;
    float heldRate = 0.0f;
    float transitionIncrement = 0.0f;
    float splicePosition = 1.0f;
    float currentRate = 0.0f;
    int requested = kVocal;
    int applied = kVocal;
    // The state in the low byte; while waiting, the idle calls still due above it.
    std::atomic<int> modeChange{kSteady};
    float fadeIncrement = 0.0f;
    float fadeStep = 0.0f;
    float fadeGain = 1.0f;
    bool extendSplices = false;
    bool reverbLock = false;
    int clearingProgress = 0;
    // The taps of the current sample.
    Frame tapA{0.0f, 0.0f};
};

} // namespace Vantor::Q6Z
