#pragma once
// Dvk::Fx::NomadReverbEffect::Voice: one ReverbCore. Render mixes by the voice's "Dry/Wet",
// taken once per block without smoothing (0 when the voice holds fewer than four values).
// A reset (updateVoice: voice start, transport clearing) clears the core and applies the
// delays, decay time and damping again; a sample-rate change (applyAllParameters) rebuilds the
// core's lines for the module's rate first.
//
// Threading: audio thread (render, parameter changes, reset); applyAllParameters with
// processing held (a rate change; may allocate).

#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/effects/reverb/NomadReverbEffect.h"
#include "engine/modules/effects/reverb/ReverbCore.h"
#include "framework/core/Realtime.h"

namespace Dvk::Fx {

class NomadReverbEffect::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(NomadReverbEffect* owner);

    int32_t getNumChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    void updateVoice() noexcept override;
    void applyAllParameters() noexcept override;

    const Reverb::ReverbCore& getCore() const noexcept { return core; }

private:
    Reverb::ReverbCore core;
};

} // namespace Dvk::Fx
