#pragma once
// Dvk::Fx::DecimatorEffect::Voice: the sample-and-hold of one note (or the shared one).
//
// One step for a stereo value u: phase += 1; when phase >= 0, held = phase u + (1 - phase)
// previous and phase = 1 - F (so the next capture comes after ceil(F - 1) steps, at the
// fraction 1 - F + k between the previous and the current input); previous = u; the result is
// held. Both channels share the phase. Direct: one step per frame; oversampled: the step is the
// operation of the eight-times chain (eight steps per frame, F counted at that rate), run in
// its block form (OversampleBlock, chunks of 64 frames): the phase does not depend on the
// samples, so each channel runs its steps from the same phase on its own, and the right channel
// takes the left one's values where both are fed the same samples from the same state.
// out = (y - x') w + x' with "Dry/Wet" w read once per block; x' is x, in the oversampled path
// delayed as the chain's output (OversampleDryDelay).
//
// Threading: audio thread only (constructed by the voice manager on the main thread).

#include "dsp/core/kernels/OversampleBlock.h"
#include "dsp/core/kernels/OversampleDryDelay.h"
#include "dsp/core/kernels/Oversampling.h"
#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/effects/shaping/DecimatorEffect.h"
#include "framework/core/Realtime.h"

namespace Dvk::Fx {

class DecimatorEffect::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(DecimatorEffect* owner);

    int32_t getNumChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    // Zeroes the phase, the held and previous samples, the chain and the dry delay.
    void updateVoice() noexcept override;

    // One sample-and-hold step.
    Halvern::Dsp::StereoFloat step(Halvern::Dsp::StereoFloat u) noexcept;

    float factor = 1.0f;
    float phase = 0.0f;
    Halvern::Dsp::StereoFloat held{};
    Halvern::Dsp::StereoFloat previous{};
    using Oversampler = Halvern::Dsp::OversampleBlock<3>;
    Oversampler::State oversamplerLeft;
    Oversampler::State oversamplerRight;
    // The dry signal, as late as the chain's output (the oversampled path's mix).
    Halvern::Dsp::OversampleDryDelay<Halvern::Dsp::StereoFloat, Halvern::Dsp::StereoOversample8X> dryDelay;

private:
    // The oversampled path over `frames` frames (chunks of Oversampler::kMaxFrames).
    void renderOversampled(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                           float w) noexcept;
    DecimatorEffect& decimator;
};

} // namespace Dvk::Fx
