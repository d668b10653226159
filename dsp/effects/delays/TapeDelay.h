#pragma once
// Vantor::Q6Z::TapeDelay: a tape echo. One mono loop of four seconds of tape at a tape rate of at
// most 65 kHz; a record head fed by the summed input and the heads' feedback through a saturation
// curve; four playback heads, each with its own on switch, position (a share of the delay time),
// level, pan and feedback. Tape speed, wow (a slow sine-like speed change), flutter (filtered
// random speed change), a high cut that follows the speed and a low cut colour the repeats. The
// time is free (1 ms .. 4 s, square law) or one of the delays' 17 note lengths. A hidden
// "Preset" row picks one of five head layouts that getProperty(33) answers; the effect never
// applies a layout itself.
//
// Threading: prepare runs while the effect is not processing; process, setParameter, update and
// setProperty run on the audio thread; getParameterInfo and getProperty may run on the main
// thread meanwhile (they read the sync flag, an atomic, and constant tables).

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/AllpassCrossover.h"

namespace Vantor::Q6Z {

class TapeDelay : public Q6Effect {
public:
    enum Parameter {
        kSync,
        kTime,
        kSpeed,
        kInput,
        kOutput,
        kFeedback,
        kLowCut,
        kHighCut,
        kFlutterRate,
        kFlutterDepth,
        kWowRate,
        kWowDepth,
        kMix,
        kFirstHead,
        kPreset = 33,
        kNumEntries = 33,
        kNumValues = 34
    };
    // Rows of head n (0..3) start at kFirstHead + kHeadRows × n.
    enum HeadRow { kHeadOn, kHeadDelay, kHeadMix, kHeadPan, kHeadFeedback, kHeadRows };
    static constexpr int kHeads = 4;
    static constexpr int kLayoutFloats = kHeads * kHeadRows;
    static constexpr uint64_t kLayoutProperty = 33;

    // squaredTapLevels: the head mix values act squared (the engine passes true); false shows
    // the head mix rows as percentages and applies them linearly.
    TapeDelay(xrDSP_Parent* parent, xrStreamInfo* stream, bool squaredTapLevels);
    ~TapeDelay() override;

    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;
    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;

    float tapeRate() const noexcept { return tapeRateHz; }
    int32_t tapeLength() const noexcept { return length; }
    // Delay span in tape cells (the full delay time less 3 cells).
    float delaySpan() const noexcept { return span; }
    float headFeedbackTarget(int head) const noexcept { return heads[static_cast<size_t>(head)].feedback.target; }
    float headFeedback(int head) const noexcept { return heads[static_cast<size_t>(head)].feedback.current; }
    float headDelayTarget(int head) const noexcept { return heads[static_cast<size_t>(head)].delay.target; }
    float speedTarget() const noexcept { return speed.target; }

private:
    struct Smoothed {
        float target = 0.0f, current = 0.0f, step = 0.0f;
        void beginBlock(float k) noexcept;
        void settle() noexcept {
            current = target;
            step = 0.0f;
        }
    };
    struct Head {
        Smoothed delay, level, pan, feedback;
    };

    void renderSlice(float** inputs, float** outputs, int frames, int offset) noexcept;
    void computeDelaySpan() noexcept;
    void applyHeadLevels() noexcept;
    void applyHeadFeedbacks() noexcept;
    void settleAll() noexcept;
    float lowCutStep(float x, float& state) const noexcept;

    std::vector<float> tape;
    float tapeRateHz = 44100.0f;
    int32_t length = 0;
    int32_t writeIndex = 0;
    std::atomic<bool> synced{false};
    float span = 0.0f;
    Smoothed speed, inputGain, dry;
    float wetScale = 0.0f;
    float flutterAmount = 0.0f, flutterState = 1.0f, flutterCoefficient = 0.0f;
    float tapePosition = 0.0f;
    float wowDepth = 0.0f, wowIncrement = 0.0f, wowPhase = 0.0f;
    float lowCutLeft = 0.0f, lowCutRight = 0.0f, lowCutRecord = 0.0f, lowCutCoefficient = 0.0f;
    float highCutFactor = 0.7f, lastHighCut = -1.0f;
    std::array<float, 3> history{};
    AllpassCrossover recordSplit, leftSplit, rightSplit, feedbackSplit;
    std::array<Head, kHeads> heads{};
    bool squaredLevels;
};

} // namespace Vantor::Q6Z
