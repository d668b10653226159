#pragma once
// Dvk::Fx::CustomShaperEffect::Voice: the shaper of one note (or the shared one).
//
// Per frame, with the smoothed scale s, gain g and mix w, and the table's centre value C0
// taken once per block:
//   direct:       y = curve((s x + 1) / 2) - C0
//   oversampled:  y = the eight-times chain over u -> curve((s u + 1) / 2) - C0
//   out = (y g - x') w + x'
// where x' is x in the direct path and, in the oversampled one, x delayed by the chain's 5.25
// frames (OversampleDryDelay): a part-wet mix adds the two in time instead of comb-filtering
// them at a frequency that moved with the rate.
// "Drive" sets the scale's target and, from the table published at that moment, the gain's
// target (a curve loaded later changes the gain when "Drive" next reaches the voice).
//
// Threading: audio thread (render, parameter changes, reset); onSettingsChanged on the thread
// that replaced the settings, with processing held. The table is read inside a reader scope of
// the module's curve slot.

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

    Dezipper scale;
    Dezipper gain;
    Halvern::Dsp::StereoOversample8X oversampler;
    Halvern::Dsp::OversampleDryDelay<Halvern::Dsp::StereoFloat, Halvern::Dsp::StereoOversample8X> dryDelay;

private:
    CustomShaperEffect& shaper;
};

} // namespace Dvk::Fx
