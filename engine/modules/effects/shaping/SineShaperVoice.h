#pragma once
// Dvk::Fx::SineShaperEffect::Voice: the shaper of one note (or the shared one). Dry/Wet and
// Scale glide with their smoothing times; Offset, the compensation gain and the oversampling
// flag are taken once per block, maxFrequency every frame.
//
// Per frame: k = Scale x maxFrequency + 1, c = (gc - 1) x Scale + 1, and per channel
//   direct:       wet = (W(x k + a) - b) x c
//   oversampled:  wet = W8(x k + a) x c - b      (W8: W at eight times the rate, 5.25 frames late)
//   out = x' + w (wet - x')   (x' = x, delayed as the chain's output in the oversampled path)
// with a = Offset x pi and b = W(a). The oversampled path takes b off after the compensation,
// so with c != 1 and Offset != 0 zero input settles to (c - 1) b, as the product has it.
//
// Threading: audio thread (render, parameter changes, reset); onSettingsChanged on the thread
// that replaced the settings, with processing held.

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
    // Clears the oversampler, then as onSettingsChanged.
    void updateVoice() noexcept override;

    Dezipper scale;
    Halvern::Dsp::StereoOversample8X oversampler;
    // The dry signal, as late as the chain's output (the oversampled path's mix).
    Halvern::Dsp::OversampleDryDelay<Halvern::Dsp::StereoFloat, Halvern::Dsp::StereoOversample8X> dryDelay;

private:
    SineShaperEffect& shaper;
};

} // namespace Dvk::Fx
