#pragma once
// Dvk::NonLinearLimiterEffect::Voice: one note's (or the shared) limiter; no signal history.
// The gains come from "PreGain" / "PostGain" when they change; "Dry/Wet" is read per block.
//
// Threading: audio thread only (constructed by the voice manager on the main thread).

#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/effects/NonLinearLimiterEffect.h"
#include "framework/core/Realtime.h"

namespace Dvk {

class NonLinearLimiterEffect::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(NonLinearLimiterEffect* owner) : DvkVoice(owner) {}

    int32_t getNumChannels() const noexcept override { return 2; }

    void handleParameterChange(int32_t index, float value) noexcept override {
        if (index == kPreGain)
            preGain = gainOf(value);
        else if (index == kPostGain)
            postGain = gainOf(value);
    }

    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override {
        const float wet = getNumModulationValues() > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f;
        for (int32_t c = 0; c < 2; ++c) {
            const float* in = inputs[c] + offset;
            float* out = outputs[c] + offset;
            for (int32_t i = 0; i < frames; ++i) {
                const float s = in[i];
                out[i] = (clip(s * preGain) * postGain - s) * wet + s;
            }
        }
        return true;
    }

    float preGain = 1.0f;
    float postGain = 1.0f;
};

} // namespace Dvk
