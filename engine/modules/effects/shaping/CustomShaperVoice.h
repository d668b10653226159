#pragma once
// Dvk::Fx::CustomShaperEffect::Voice: the shaper of one note (or the shared one).
//
// Per frame, with the smoothed scale s, gain g and mix w, and the table's centre value C0
// taken once per block:
//   direct:       y = curve((s x + 1) / 2) - C0
//   oversampled:  y = the eight-times chain over u -> curve((s u + 1) / 2) - C0
//                 (OversampleBlock: each channel's chunk of up to 64 frames rises to its 512
//                 sub-samples, which are shaped four at a time, and comes down again; bit for
//                 bit the per-sample chain, Oversample8X)
//   out = (y g - x') w + x'
// where x' is x in the direct path and, in the oversampled one, x delayed by the chain's 5.25
// frames (OversampleDryDelay): a part-wet mix adds the two in time instead of comb-filtering
// them at a frequency that moved with the rate. Where both channels are fed the same samples
// from the same chain state the right channel takes the left one's values (bits compared).
// "Drive" sets the scale's target and, from the table published at that moment, the gain's
// target (a curve loaded later changes the gain when "Drive" next reaches the voice).
//
// Threading: audio thread (render, parameter changes, reset); onSettingsChanged on the thread
// that replaced the settings, with processing held. The table is read inside a reader scope of
// the module's curve slot.

#include "dsp/core/kernels/OversampleBlock.h"
#include "dsp/core/kernels/OversampleDryDelay.h"
#include "dsp/core/kernels/Oversampling.h"
#include "engine/model/Dezipper.h"
#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/effects/shaping/CustomShaperEffect.h"
#include "framework/core/Realtime.h"

namespace Dvk::Fx {

class CustomShaperEffect::Voice : public DvkEffect::VoiceWithDryWetDezipper<DvkPlugin::DvkVoice> {
public:
    explicit Voice(CustomShaperEffect* owner);

    int32_t getNumChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    // New smoothing times; the three smoothers jump to their targets.
    void onSettingsChanged() noexcept override;
    // Clears the oversampler and the dry delay, then as onSettingsChanged.
    void updateVoice() noexcept override;

    using Oversampler = Halvern::Dsp::OversampleBlock<3>;

    Dezipper scale;
    Dezipper gain;
    Oversampler::State oversamplerLeft;
    Oversampler::State oversamplerRight;
    Halvern::Dsp::OversampleDryDelay<Halvern::Dsp::StereoFloat, Halvern::Dsp::StereoOversample8X> dryDelay;

private:
    // The oversampled path over `frames` frames (any count: chunks of Oversampler::kMaxFrames).
    void renderOversampled(const ShaperCurveTable& table, float c0, const float* inL, const float* inR, float* outL,
                           float* outR, int32_t frames) noexcept;

    CustomShaperEffect& shaper;
};

} // namespace Dvk::Fx
