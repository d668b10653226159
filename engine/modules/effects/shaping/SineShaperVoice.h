#pragma once
// Dvk::Fx::SineShaperEffect::Voice: the shaper of one note (or the shared one). Dry/Wet and
// Scale glide with their smoothing times; Offset, the compensation gain and the oversampling
// flag are taken once per block, maxFrequency every frame.
//
// Per frame: k = Scale x maxFrequency + 1, c = (gc - 1) x Scale + 1, and per channel
//   direct:       wet = (W(x k + a) - b) x c
//   oversampled:  wet = W8(x k + a) x c - b      (W8: W at eight times the rate, 5.25 frames late;
//                 OversampleBlock over chunks of 64 frames per channel, bit for bit the per-sample
//                 chain; the right channel takes the left one's values where both are fed the
//                 same samples from the same chain state)
//   out = x' + w (wet - x')   (x' = x, delayed as the chain's output in the oversampled path)
// with a = Offset x pi and b = W(a). The oversampled path's dry term is the input delayed by the
// chain's 5.25 frames (OversampleDryDelay), where the plain mix takes the current input: the late
// wet signal and an undelayed dry one add out of step, so a part-wet mix is a comb filter with
// its first notch at rate / 10.5 (4.2 kHz at 44.1 kHz, 9.1 kHz at 96 kHz) and the same preset
// sounds otherwise at every rate. The oversampled path takes b off after the compensation, so
// with c != 1 and Offset != 0 zero input settles to (c - 1) b.
//
// Threading: audio thread (render, parameter changes, reset); onSettingsChanged on the thread
// that replaced the settings, with processing held.

#include "dsp/core/kernels/OversampleBlock.h"
#include "dsp/core/kernels/OversampleDryDelay.h"
#include "dsp/core/kernels/Oversampling.h"
#include "engine/model/Dezipper.h"
#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/effects/shaping/SineShaperEffect.h"
#include "framework/core/Realtime.h"

namespace Dvk::Fx {

class SineShaperEffect::Voice : public DvkEffect::VoiceWithDryWetDezipper<DvkPlugin::DvkVoice> {
public:
    explicit Voice(SineShaperEffect* owner);

    int32_t getNumChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    // New smoothing times; both smoothers jump to their targets.
    void onSettingsChanged() noexcept override;
    // Clears the oversampler and the dry delay, then as onSettingsChanged.
    void updateVoice() noexcept override;

    // The eight-times stage of the curve, one state per channel (three two-times stages each,
    // the innermost first).
    using SineShaperOversampler = Halvern::Dsp::OversampleBlock<3>;

    Dezipper scale;
    SineShaperOversampler::State oversamplerLeft;
    SineShaperOversampler::State oversamplerRight;
    // The dry signal, as late as the chain's output (the oversampled path's mix).
    Halvern::Dsp::OversampleDryDelay<Halvern::Dsp::StereoFloat, Halvern::Dsp::StereoOversample8X> dryDelay;

private:
    // The oversampled path over `frames` frames (chunks of SineShaperOversampler::kMaxFrames);
    // a, b and gc as in render.
    void renderOversampled(const float* inL, const float* inR, float* outL, float* outR, int32_t frames, float a,
                           float b, float gc) noexcept;

    SineShaperEffect& shaper;
};

} // namespace Dvk::Fx
