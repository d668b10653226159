#include "engine/modules/effects/shaping/DecimatorVoice.h"

namespace Dvk::Fx {

using Halvern::Dsp::StereoFloat;

DecimatorEffect::Voice::Voice(DecimatorEffect* owner) : DvkVoice(owner), decimator(*owner) {
    oversampler.reset();
    dryDelay.reset();
}

void DecimatorEffect::Voice::handleParameterChange(int32_t index, float value) noexcept {
    if (index == kAmount)
        factor = decimator.getDownsamplingAmount(value);
}

void DecimatorEffect::Voice::updateVoice() noexcept {
    phase = 0.0f;
    held = StereoFloat(0.0f);
    previous = StereoFloat(0.0f);
    oversampler.reset();
    dryDelay.reset();
}

StereoFloat DecimatorEffect::Voice::step(StereoFloat u) noexcept {
    phase = phase + 1.0f;
    if (phase >= 0.0f) {
        held = StereoFloat(phase) * u + StereoFloat(1.0f - phase) * previous;
        phase = 1.0f - factor;
    }
    previous = u;
    return held;
}

bool DecimatorEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    const float w = getNumModulationValues() > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f;
    const bool oversample = decimator.getDecimatorSettings().oversample.load(std::memory_order_relaxed);
    const auto sampleAndHold = [this](StereoFloat u) noexcept { return step(u); };
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    for (int32_t i = 0; i < frames; ++i) {
        const StereoFloat x = Halvern::Dsp::stereoFloat(inL[i], inR[i]);
        const StereoFloat y = oversample ? oversampler.process(sampleAndHold, x) : step(x);
        const StereoFloat dry = oversample ? dryDelay.process(x) : x;
        outL[i] = (y[0] - dry[0]) * w + dry[0];
        outR[i] = (y[1] - dry[1]) * w + dry[1];
    }
    return true;
}

} // namespace Dvk::Fx
