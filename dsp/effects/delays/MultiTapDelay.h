#pragma once
// Vantor::Q6Z::MultiTapDelay: five taps on one line of up to four seconds, each with its own on
// switch, position (a share of the master delay), level and pan; one feedback path from a tap
// ("From") back into the line at the input or at another tap ("To"); a low and a high cut on
// the input and on the feedback path; dry/wet. The master delay is free (0.4 ms .. 4 s, square
// law) or one of 17 note lengths. Every tap or routing change crossfades. A hidden "Preset" row
// picks one of 17 tap layouts that getProperty(28) answers; the effect never applies one.
//
// The taps are rendered after the whole block has been written, so the line holds the longest
// delay plus one block of the stream; a longer call is rendered in slices of the block size.
//
// Threading: prepare runs while the effect is not processing; process, setParameter and update
// run on the audio thread; getParameterInfo and getProperty may run on the main thread meanwhile
// (they read the sync flag, an atomic, and constant rows and tables).

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6ParameterType.h"

namespace Vantor::Q6Z {

class MultiTapDelay : public Q6Effect {
public:
    enum Parameter {
        kSync,
        kTime,
        kFeedback,
        kFrom,
        kTo,
        kLowCut,
        kHighCut,
        kMix,
        kFirstTap,
        kPreset = 28,
        kNumEntries = 28,
        kNumValues = 29
    };
    enum TapRow { kTapOn, kTapDelay, kTapLevel, kTapPan, kTapRows };
    static constexpr int kTaps = 5;
    static constexpr int kLayoutFloats = kTaps * kTapRows;
    enum Property : uint64_t { kLayoutProperty = 28, kLoopProperty = 30, kFitsProperty = 31 };

    // The free master delay's type: 0 .. 4 s, square law (the delay itself floors the value at
    // 0.01, 0.4 ms). Its text is in " ms" below a second and in " s" from there (each unit with a
    // leading blank); typed text is one number, read as seconds, or as milliseconds when it is
    // larger than the maximum. Its plain value for hosts is the linear 0 .. 4.
    class xrParameterTypeDelay : public xrParameterTypeFloat {
    public:
        xrParameterTypeDelay() noexcept;
        void valueText(char* buffer, std::size_t size, float x) const override;
        void unitText(char* buffer, std::size_t size, float x) const override;
        float textToNormalised(const char* text, float current) const override;

    private:
        float seconds(float x) const noexcept { return max * x * x; }
    };
    static const xrParameterTypeDelay& freeDelayType() noexcept;

    // percentTapDelays: the engine passes true. The tap delay rows always read as percentages of
    // the master delay here; the flag is kept for callers that ask for it.
    MultiTapDelay(xrDSP_Parent* parent, xrStreamInfo* stream, bool percentTapDelays);
    ~MultiTapDelay() override;

    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;
    const void* getProperty(uint64_t id, int64_t& size) override;

    float masterDelay() const noexcept { return master; }
    int64_t lineLength() const noexcept { return length; }
    float feedbackTarget() const noexcept { return feedback.target; }
    float dryTarget() const noexcept { return dry.target; }
    float wetScale() const noexcept { return wet; }
    int64_t fromDelay() const noexcept { return from.target; }
    int64_t toDelay() const noexcept { return to.target; }
    bool percentTaps() const noexcept { return percentTapDelays; }

private:
    struct Gain {
        float target = 0.0f, current = 0.0f, step = 0.0f;
        void beginBlock(float k) noexcept;
    };
    struct Route {
        int64_t next = 0, current = 0, target = 0;
    };
    struct Tap {
        int32_t delay = 0, nextDelay = 0, pendingDelay = -1;
        float left = 0.0f, right = 0.0f, nextLeft = 0.0f, nextRight = 0.0f, targetLeft = 0.0f, targetRight = 0.0f;
        float position = 0.0f, increment = 0.0f;
    };

    void updateDelayTime() noexcept;
    void applyTap(int tap) noexcept;
    void snap() noexcept;
    void renderSlice(float** inputs, float** outputs, int frames, int offset) noexcept;
    void renderTap(Tap& tap, int64_t blockStart, float** outputs, int frames, int offset) noexcept;
    int64_t wrap(int64_t index) const noexcept { return index >= length ? index - length : index; }

    std::vector<float> lineA, lineB;
    int64_t writeIndex = 0;
    int64_t length = 0;
    int32_t sliceFrames = 0;
    Route from, to;
    Gain dry, feedback;
    float wet = 0.0f;
    float routePosition = 0.0f, crossfadeIncrement = 0.0f;
    float inputFade = 0.0f;
    float master = 0.0f;
    float lowIn = 0.0f, lowFeedback = 0.0f, lowCutCoefficient = 0.0f;
    float highIn = 0.0f, highFeedback = 0.0f, highCutCoefficient = 1.0f;
    std::atomic<bool> synced{true};
    bool settled = false;
    bool fits = true;
    std::array<Tap, kTaps> taps{};
    bool percentTapDelays;
};

} // namespace Vantor::Q6Z
