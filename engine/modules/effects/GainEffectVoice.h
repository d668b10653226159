#pragma once
// Dvk::GainEffect::Voice: one note's (or the shared) gain stage. The multiplier
// (gain - 1) x wet + 1 glides through a Dezipper to each new target; a settled block is one
// multiply per sample and channel.
//
// Threading: audio thread only (constructed by the voice manager on the main thread).

#include "engine/model/Dezipper.h"
#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/effects/GainEffect.h"
#include "framework/core/Realtime.h"

namespace Dvk {

class GainEffect::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(GainEffect* owner);

    int32_t getNumChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override;
    // Reacts to "Dry/Wet" (3) and "Gain" (5).
    void handleParameterChange(int32_t index, float value) noexcept override;
    // A new smoothing time: the coefficient only; a glide under way goes on at the new rate.
    void onSettingsChanged() noexcept override { updateCoefficient(); }
    // A new rate: the coefficient, then the base (reset, every parameter, reset).
    void applyAllParameters() noexcept override;
    // The reset: the multiplier jumps to its target.
    void updateVoice() noexcept override { multiplier.jump(); }

    Dezipper multiplier;

private:
    void updateCoefficient() noexcept;

    GainEffect* effect;
};

} // namespace Dvk
