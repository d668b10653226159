#pragma once
// Vantor::Q6Z::PlenoxDelay: the ping-pong delay. With "Ping-Pong" on the input is summed to
// mono and its echoes bounce: right after one note length, left after two, and so on; off,
// each channel has its own loop whose repeats come out on the other side. The time is free
// (shown 0.5 ms .. 6 s on a 12 s line) or one of 20 note lengths. Both taps pass a high cut
// then a low cut on the way out and into the loop. Every change runs a transition: the reads
// crossfade from the old to the new delay and the levels glide to their targets.
//
// Row 2 ("Time") follows row 1 ("Sync"): getParameterInfo answers the division row while this
// instance is synced and the millisecond row while it is not; both rows are constant.
// Property 8 silences the line at the start of the next block.
//
// Threading: prepare runs while the effect is not processing; process, setParameter, update,
// setProperty and processEvent run on the audio thread; getParameterInfo may run on the main
// thread meanwhile (it reads the sync flag, an atomic).

#include <cstdint>

#include "dsp/effects/delays/DelayTiming.h"
#include "dsp/effects/delays/InterleavedStereoDelay.h"

namespace Vantor::Q6Z {

class PlenoxDelay : public InterleavedStereoDelay {
public:
    enum Parameter { kMode, kSync, kTime, kFeedback, kLowCut, kHighCut, kMix, kNumParameters };
    static constexpr float kMaxSeconds = 12.0f;
    static constexpr uint64_t kClearProperty = 8;

    PlenoxDelay(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~PlenoxDelay() override;

    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    bool processEvent(const void* event) override;
    void setParameter(int64_t index, float value) noexcept override;

    // "Time" while Sync is off: 1 + 11999 x², shown halved.
    static const xrParameterTypeDelayTime& delayTimeType() noexcept;
    static const xrParameterTypeString& divisionType();

    int32_t lineCells() const noexcept { return static_cast<int32_t>(line.size()); }
    float currentFeedback() const noexcept { return levels[kFeedbackLevel].current; }

private:
    enum Level { kWetLevel, kDryLevel, kFeedbackLevel, kRightFeedbackLevel, kCentreLevel, kNumLevels };
    struct Glide {
        float target = 0.0f;
        float current = 0.0f;
        float step = 0.0f;
    };
    template <bool Transition, bool PingPong>
    void run(float** inputs, float** outputs, int frames, int offset, float fadeStep, float d) noexcept;
    void updateDelayTimes() noexcept;

    Glide levels[kNumLevels];
    float lowLeft = 0.0f, lowRight = 0.0f, lowCoefficient = 0.0f;
    float highLeft = 0.0f, highRight = 0.0f, highCoefficient = 1.0f;
    bool pingPong = true;
    float transitionStep = 0.0f;
    // The delay time (frames) the tail was last set for.
    float tailDelayFrames = 0.0f;
};

} // namespace Vantor::Q6Z
