#pragma once
// Dvk::Filter::OneZeroLowpassEffect::Voice: one note's (or the shared) RC filter.
//
// Per sample and channel, with the coefficient g: low-pass lp += (xa - lp) g; high-pass
// hp = (hp + xa - xm) (1 - g), xm = xa; band-pass = the high-pass through the low-pass;
// xa = x +- 1e-24 (left +, right -) keeps the states out of denormals. While a cutoff glide
// runs the normalised cutoff approaches its target by the factor s per sample and g follows it
// through the cubic; the glide ends at the first block end where the distance is below
// max(0.002 x the distance at the change, 1e-6).
//
// Threading: audio thread only (constructed by the voice manager on the main thread).

#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/filters/OneZeroLowpassEffect.h"
#include "framework/core/Realtime.h"

namespace Dvk::Filter {

class OneZeroLowpassEffect::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(OneZeroLowpassEffect* owner);

    int32_t getNumChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    void onSettingsChanged() noexcept override { reset(); }
    void updateVoice() noexcept override { reset(); }
    void applyInitialModulation() noexcept override;
    void startContextual() noexcept override;

    // Cleared states, then the snap.
    void reset() noexcept;
    // The glide factor for the current setting; the cutoff jumps to its target.
    void snap() noexcept;

    float coefficient = 0.52925f;
    float inputMemory[2] = {};
    float lowPassState[2] = {};
    float highPassState[2] = {};
    float smoothingCoefficient = 0.0f;
    float currentCutoff = 0.0f;
    float targetCutoff = 0.0f;
    float settleThreshold = 0.0f;
    bool settled = true;
    int32_t mode = kLowPass;

private:
    OneZeroLowpassEffect* effect;
};

} // namespace Dvk::Filter
