#pragma once
// Vantor::Q6Z::FilterTapDelay: a stereo delay with eight filtered taps. Left and right are
// summed into one feedback loop of up to four seconds; eight taps read the loop at shares of a
// master delay, each with its own on switch, level, polarity, pan and a resonant Chamberlin
// filter (low-, band- or high-pass) whose cutoff follows a shared offset and a slow cutoff LFO.
// The loop has its own delay (or follows the master delay, "Linked"), a one-pole high and low
// cut and an optional delay modulation (four LFO shapes or a pitch shift). Both delays are free
// times or the delays' note lengths. Every delay change crossfades; gains and pans glide; a tap
// switches its filter type only once it has faded out.
//
// The taps read the loop after the whole block has been written, so the line holds the longest
// delay plus one block of the stream; a longer call is rendered in slices of the block size.
//
// Threading: prepare runs while the effect is not processing; process, setParameter, update and
// setProperty run on the audio thread; getParameterInfo may run on the main thread meanwhile: it
// answers constant rows chosen by two atomics (Sync, Pitch mode) and writes nothing.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/effects/delays/FilterTapDelayTap.h"
#include "dsp/effects/delays/FilterTapModulation.h"

namespace Vantor::Q6Z {

class FilterTapDelay : public Q6Effect {
public:
    enum Parameter {
        kSync,
        kTime, // "Delay", the master delay
        kFeedback,
        kFeedbackDelay,
        kLowCut,
        kHighCut,
        kModMode,
        kModRate,
        kModDepth,
        kCutoff,
        kCutoffRate,
        kCutoffDepth,
        kResonance,
        kMix,
        kFirstTap,
        kNumRows = 78
    };
    // Rows of tap n (0..7) start at kFirstTap + kTapRows × n.
    enum TapRow { kTapOn, kTapDelay, kTapLevel, kTapPhase, kTapPan, kTapFilter, kTapCutoff, kTapResonance, kTapRows };
    static constexpr int kTaps = 8;
    static constexpr int kLinkedIndex = 17; // "Linked" in the synced feedback delay list

    FilterTapDelay(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~FilterTapDelay() override;

    // 'Q6zz': the feedback target drops to 0.9 when above (until Feedback is set again).
    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    static constexpr int64_t tapRow(int tap, int row) noexcept { return kFirstTap + kTapRows * tap + row; }

    float masterDelay() const noexcept { return master; }
    int64_t feedbackDelayTarget() const noexcept { return feedbackDelay.target; }
    float feedbackCrossfade() const noexcept { return feedbackFade; }
    float feedbackTarget() const noexcept { return feedback.target; }
    float dryGain() const noexcept { return dry.current; }
    float wetScale() const noexcept { return wet; }
    int64_t lineLength() const noexcept { return length; }
    float cutoffFactor() const noexcept { return cutoffLfoFactor; }
    const FilterTapDelayTap& tap(int n) const noexcept { return taps[static_cast<size_t>(n)]; }
    const FilterTapModulation& modulation() const noexcept { return mod; }

private:
    struct Glide {
        float target = 0.0f, current = 0.0f, step = 0.0f;
        void beginBlock(float k) noexcept;
    };
    struct FeedbackDelay {
        int64_t target = 0, current = 0, previous = 0;
    };

    void updateDelayTimes() noexcept;
    void updateFeedbackDelay() noexcept;
    // Re-applies rows first, first + 8, .. through setParameter.
    void reapplyTapColumn(int64_t first) noexcept;
    void applyTapRow(int tap, int row, float x) noexcept;
    // Frames of a delay length: within 0 .. 4 s; not a number counts as 0.
    float boundedFrames(float frames) const noexcept;
    void renderSlice(float** inputs, float** outputs, int frames, int offset) noexcept;
    template <bool Modulated>
    void runLoop(const float* inL, const float* inR, float* outL, float* outR, int frames, float fadeStep,
                 float inputStep) noexcept;

    FilterTapModulation mod;
    std::vector<float> tapLine;
    int64_t length = 0;
    int64_t writeIndex = 0;
    int32_t sliceFrames = 0;
    FeedbackDelay feedbackDelay;
    float feedbackFade = 1.0f;
    float lowCutCoefficient = 0.0f, lowCutState = 0.0f;
    float highCutCoefficient = 1.0f, highCutState = 0.0f;
    float mix = 0.0f;
    Glide dry, feedback, inputFade;
    float wet = 0.0f;
    float cutoffPhase = 0.0f, cutoffIncrement = 0.0f, cutoffDepth = 0.0f, cutoffLfoFactor = 1.0f;
    float master = 0.0f;
    float masterCutoffOffset = 0.0f;
    float masterResonance = 1.0f;
    std::atomic<bool> synced{true};
    std::atomic<bool> pitchMode{false};
    std::array<FilterTapDelayTap, kTaps> taps{};
};

} // namespace Vantor::Q6Z
