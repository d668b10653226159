#pragma once
// Vantor::Q6Z::FinalDelay: a stereo delay whose repeats are shaped inside the loop: a one-pole
// damping low-pass, a resonant peak ("Fdbk Reso", with the feedback scaled down as the peak
// rises) and a peak limiter that holds the loop at 0.7. One time (free 0.5 ms .. 2 s, or one
// of 20 note lengths) is split by an L/R ratio: centred, the channels cross over (ping-pong);
// off centre they are two straight delays sharing the longer side's feedback, the longer
// side attenuated by the balance gains. Width, a one-pole high-pass ("HPF") on the wet signal
// and a dry/wet law follow. Time changes crossfade the read positions; levels are smoothed
// block by block.
//
// Row 0 ("Time") follows row 1 ("Sync"): getParameterInfo answers the division row while this
// instance is synced and the millisecond row while it is not; both rows are constant.
// Property 11 and controller 120 (0xB0 0x78) silence the line at the start of the next block.
//
// Threading: prepare runs while the effect is not processing; process, setParameter, update,
// setProperty and processEvent run on the audio thread; getParameterInfo may run on the main
// thread meanwhile (it reads the sync flag, an atomic).

#include <cstdint>

#include "dsp/core/helpers/SmoothedBiquad.h"
#include "dsp/effects/delays/DelayTiming.h"
#include "dsp/effects/delays/InterleavedStereoDelay.h"

namespace Vantor::Q6Z {

class FinalDelay : public InterleavedStereoDelay {
public:
    enum Parameter {
        kTime, kSync, kRatio, kFeedback, kDamp, kReso, kResoFreq, kHighPass, kWidth, kMix, kNumParameters
    };
    static constexpr float kMaxSeconds = 4.0f;
    static constexpr uint64_t kClearProperty = 11;
    static constexpr float kLimit = 0.7f;

    FinalDelay(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~FinalDelay() override;

    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    bool processEvent(const void* event) override;
    void setParameter(int64_t index, float value) noexcept override;
    // Muting restarts the delay (prepared again on the stream it holds: the line cleared, every
    // row applied again); unmuting changes nothing.
    void setMute(bool muted) override;

    // "Time" while Sync is off: 1 + 3999 x², shown halved.
    static const xrParameterTypeDelayTime& delayTimeType() noexcept;
    static const xrParameterTypeString& divisionType();

    float currentFeedback() const noexcept { return feedback.current; }
    float limiterEnvelope() const noexcept { return envelope; }
    float balanceGain(int channel) const noexcept { return channel == 0 ? balanceLeft : balanceRight; }
    const SmoothedBiquad& resonance() const noexcept { return peakSection; }

private:
    struct Smoothed {
        float target = 0.0f;
        float current = 0.0f;
        float step = 0.0f;
        void begin(float k) noexcept {
            step = (target - current) * k;
            if (step > -1e-6f && step < 1e-6f) {
                current = target;
                step = 0.0f;
            }
        }
    };
    template <bool Crossfading, bool Centred>
    void run(float** inputs, float** outputs, int frames, int offset, float fadeStep) noexcept;
    void updateDelayTimes() noexcept;
    void updateBalanceGains() noexcept;
    void finishCrossfade() noexcept;
    float rate() const noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }

    SmoothedBiquad peakSection;
    float feedbackValue = 0.0f;
    Smoothed wet, dry, feedback, width;
    float highPassLeft = 0.0f, highPassRight = 0.0f, highPassCoefficient = 0.0f;
    float dampLeft = 0.0f, dampRight = 0.0f, dampCoefficient = 1.0f;
    bool offCentre = false;
    float balanceLeft = 1.0f, balanceRight = 1.0f;
    float resonanceCompensation = 1.0f;
    float envelope = 0.0f, attack = 1.0f, release = 0.0f;
    float resonanceFrequency = 1000.0f, resonanceGain = 1.0f;
};

} // namespace Vantor::Q6Z
