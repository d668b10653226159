#pragma once
// Dvk::Fx::BitCrushEffect::Voice: the crusher of one note (or the shared one).
//
// Per frame, with the smoothed mix m:
//   direct:       wet = crush(x G) / G
//   oversampled:  wet = the eight-times chain over crush of the driven sample x G (the drive
//                 stays in the wet signal; the chain is 5.25 frames late, and so is the dry
//                 signal x' it is mixed with: OversampleDryDelay; OversampleBlock over chunks of
//                 64 frames per channel, bit for bit the per-sample chain, the right channel
//                 taking the left one's values where both are fed the same samples from the same
//                 chain state)
//   out = (wet - x') m + x'   (x' = x in the direct path)
// A reset (and a restored state: onSettingsChanged) clears the chain and the dry delay, takes the smoothing
// coefficient from the settings at the processing rate and jumps the mix to "Dry/Wet".
//
// Threading: audio thread (render, parameter changes, reset); onSettingsChanged on the thread
// that replaced the settings, with processing held.

#include "dsp/core/kernels/OversampleBlock.h"
#include "dsp/core/kernels/OversampleDryDelay.h"
#include "dsp/core/kernels/Oversampling.h"
#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/effects/shaping/BitCrushEffect.h"
#include "framework/core/Realtime.h"

namespace Dvk::Fx {

class BitCrushEffect::Voice : public DvkEffect::VoiceWithDryWetDezipper<DvkPlugin::DvkVoice> {
public:
    explicit Voice(BitCrushEffect* owner);

    int32_t getNumChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    void onSettingsChanged() noexcept override { updateVoice(); }
    void updateVoice() noexcept override;

    float levels = 2.0f;
    float inverseLevels = 0.5f;
    float gain = 1.0f;
    float inverseGain = 1.0f;
    using Oversampler = Halvern::Dsp::OversampleBlock<3>;
    Oversampler::State oversamplerLeft;
    Oversampler::State oversamplerRight;
    // The dry signal, as late as the chain's output (the oversampled path's mix).
    Halvern::Dsp::OversampleDryDelay<Halvern::Dsp::StereoFloat, Halvern::Dsp::StereoOversample8X> dryDelay;

private:
    // The oversampled path over `frames` frames (chunks of Oversampler::kMaxFrames).
    void renderOversampled(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) noexcept;

    BitCrushEffect& crusher;
};

} // namespace Dvk::Fx
