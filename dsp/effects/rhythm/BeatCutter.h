#pragma once
// Vantor::Q6Z::BeatCutter: a tempo-synchronised slice effect. The last four seconds of the
// stereo input are kept in a ring; at every step of a grid of eighths, sixteenths or their
// triplets (shifted by the owner's groove, 'grve') the cutter decides what the next step plays:
// the live input, a repeat of the step before, an earlier step, a gated slice with alternating
// pan, a scratch (a speed curve, or an octave up or down) or a freeze (a short segment repeated
// with a rate and a pitch sweep). Each decision has a probability weighted by the step's accent
// (property 18, 16 bytes, 240 = full weight) and a momentary button that forces it. Two voices
// take turns, crossfading over a millisecond. Factory name "BeatCutter".
//
// Properties: set 18 (exactly 16 bytes) replaces the accents; get 18 answers them, get 20 the
// step shown to a display (4 bytes).
//
// Threading: prepare while not processing (it sizes the ring); process, setParameter and
// update on the audio thread; idle (the groove fetch) and the properties on the main thread.
// The groove reaches the audio thread through a one-slot hand-over (an atomic flag: idle fills
// the slot only while it is free, process empties it); accents and the display step are
// relaxed atomics, so a display may read a step one block old.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/GrooveOffset.h"
#include "dsp/effects/rhythm/BeatCutterVoice.h"

namespace Vantor::Q6Z {

class BeatCutter : public Q6Effect {
public:
    enum Parameter {
        kSpeed,
        kRepeat,
        kRepeatNow,
        kReorder,
        kReorderNow,
        kGate,
        kGateNow,
        kGateTime,
        kAutoPan,
        kScratch,
        kScratchNow,
        kScratchType,
        kFreeze,
        kFreezeNow,
        kRate,
        kRandomRate,
        kSweep,
        kRandomSweep,
        kNumEntries,
        kSteps = kNumEntries,
        kNumValues
    };
    static constexpr uint64_t kAccentsProperty = 18;
    static constexpr uint64_t kDisplayStepProperty = 20;
    static constexpr int kPatternSteps = 16;
    static constexpr int kHistorySize = 8;

    BeatCutter(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~BeatCutter() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    // 0x40: the groove length follows the stream's bar; 0x04 or 0x08 (transport): a step starts
    // at the next block.
    void update(int flags, double value) override;
    void idle() override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    int getCurrentStep() const noexcept { return currentStep; }
    int getDisplayStep() const noexcept { return displayStep.load(std::memory_order_relaxed); }
    double getNextStep() const noexcept { return nextStep; }
    float getPan() const noexcept { return pan; }
    int getStepsPerPattern() const noexcept { return stepsPerPattern; }
    double getStepBeats() const noexcept { return stepBeats; }
    int32_t getRateFrames() const noexcept { return rateFrames; }
    int32_t getRingValues() const noexcept { return ringValues; }
    int32_t getWriteIndex() const noexcept { return writeIndex; }
    int getActiveVoice() const noexcept { return activeVoice; }
    const BeatCutterVoice& getVoice(int i) const noexcept { return voices[static_cast<size_t>(i & 1)]; }
    // The ring index a voice starts at for `m` frames back from write position `w`: m is
    // clamped to the ring and the index wrapped into it, however far back m reaches.
    int32_t startIndexFor(int32_t w, int64_t m) const noexcept;

private:
    void processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept;
    void writeFrames(const float* left, const float* right, int frames) noexcept;
    void writeSilence(int frames) noexcept;
    void renderVoices(float* left, float* right, int frames) noexcept;
    void startStep(double x, int32_t w, double samplesPerBeat, double beatsPerSample) noexcept;
    // The step number n of the grid that a step of `pairBeats` started at x ends on.
    int64_t stepNumberAfter(double x, double pairBeats, double beatsPerSample) const noexcept;
    int32_t framesBackTo(int32_t w, int32_t historic) const noexcept;
    float accentOf(int step) const noexcept;
    void takePendingGroove() noexcept;

    std::unique_ptr<float[]> ring;
    int32_t ringValues = 0;
    int32_t writeIndex = 0;
    int stepsPerPattern = 16;
    double stepBeats = 0.25;
    int32_t framesPerMs = 0;
    std::array<int32_t, kHistorySize> history{};
    int historyIndex = 0;
    int historyCount = 0;
    std::array<std::atomic<uint8_t>, kPatternSteps> accents;
    float pan = 0.5f;
    int repeatCount = 0;
    int currentStep = 0;
    std::atomic<int32_t> displayStep{0};
    double nextStep = -1.0;
    int activeVoice = 0;
    GrooveOffset groove;
    int idleCountdown = 1;
    std::array<BeatCutterVoice, 2> voices{};

    // Settings from the parameters.
    float repeatProbability = 0.0f;
    float reorderProbability = 0.0f;
    float gateProbability = 0.0f;
    float scratchProbability = 0.0f;
    float freezeProbability = 0.0f;
    bool repeatNow = false;
    bool reorderNow = false;
    bool gateNow = false;
    bool scratchNow = false;
    bool freezeNow = false;
    float gateTime = 0.33f;
    float autoPan = 0.125f;
    int scratchType = 6;
    int32_t rateFrames = 0;
    float randomRate = 0.0f;
    float sweep = 0.0f;
    float randomSweep = 0.0f;

    // Main-thread side of the properties and the groove hand-over.
    std::array<uint8_t, kPatternSteps> accentsAnswer{};
    int32_t displayStepAnswer = 0;
    std::array<float, 16> pendingGroove{};
    std::atomic<bool> groovePending{false};
};

} // namespace Vantor::Q6Z
