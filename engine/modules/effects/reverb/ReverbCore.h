#pragma once
// Dvk::Fx::Reverb::ReverbCore: the delay-network reverb of one voice. Per frame: the stereo
// input summed to mono, high-passed ("LowCut") and low-passed ("HiCut"), delayed by the
// pre-delay, spread over eight early taps, diffused through eight Hadamard-mixed lines and fed
// into the eight-line feedback network; four outputs of each stage go left, four right:
//   left  = -15 dB (e0 + e3 + e5 + e6) + -12 dB (q0 + q3 + q5 + q6) + -12 dB (y0 + y3 + y5 + y6)
//   right = the same over lines 1, 2, 4, 7
// then L = wet left + dry L (and R likewise).
//
// Threading: owned by one reverb voice. Construction and setSampleRate allocate (the voice is
// built on the main thread; a rate change runs with processing held); the rest runs on the
// audio thread without allocating.

#include "dsp/core/kernels/BiquadFilter.h"
#include "engine/modules/effects/reverb/ReverbDelayLine.h"
#include "engine/modules/effects/reverb/ReverbNetworks.h"

namespace Dvk::Fx::Reverb {

class ReverbCore {
public:
    explicit ReverbCore(float rate);

    void processFrame(float& left, float& right) noexcept;

    void setPreDelay(float ms) noexcept;
    void setSize(float v) noexcept { diffusion.setSize(v); }
    void setDensity(float v) noexcept { feedback.setDensity(v); }
    void setDecayTime(float seconds) noexcept { feedback.setDecayTime(seconds); }
    void setHighMultiplier(float m) noexcept { feedback.setHighMultiplier(m); }
    // Input filters at `hertz` (limited to [0, 0.499 x rate]), fast-tangent designs.
    void setLowCut(float hertz) noexcept;
    void setHiCut(float hertz) noexcept;
    void setMix(float wet) noexcept {
        wetGain = wet;
        dryGain = 1.0f - wet;
    }

    // Zeroes every line, filter state and carried value; the delays stay.
    void clear() noexcept;
    // Rebuilds every line for the new rate (delays in ms kept) and moves the filters to it.
    void setSampleRate(float rate) noexcept;

    float getSampleRate() const noexcept { return sampleRate; }
    const TapNetwork& getTaps() const noexcept { return taps; }
    const DiffusionNetwork& getDiffusion() const noexcept { return diffusion; }
    const FeedbackNetwork& getFeedback() const noexcept { return feedback; }
    const DelayLine& getPreDelay() const noexcept { return preDelay; }
    const Halvern::Dsp::BiquadFilter<float, float>& getLowCut() const noexcept { return lowCut; }
    const Halvern::Dsp::BiquadFilter<float, float>& getHiCut() const noexcept { return hiCut; }

private:
    void designInputFilter(Halvern::Dsp::BiquadFilter<float, float>& filter, int32_t type, float hertz) noexcept;

    TapNetwork taps;
    DiffusionNetwork diffusion;
    FeedbackNetwork feedback;
    float sampleRate;
    DelayLine preDelay;
    Halvern::Dsp::BiquadFilter<float, float> hiCut;
    Halvern::Dsp::BiquadFilter<float, float> lowCut;
    float dryGain = 0.5f;
    float wetGain = 0.5f;
};

} // namespace Dvk::Fx::Reverb
