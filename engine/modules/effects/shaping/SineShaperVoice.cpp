#include "engine/modules/effects/shaping/SineShaperVoice.h"

#include "engine/modules/effects/shaping/ShapingHelpers.h"
#include "engine/modules/effects/shaping/SineCurve.h"

namespace Dvk::Fx {

SineShaperEffect::Voice::Voice(SineShaperEffect* owner) : VoiceWithDryWetDezipper(owner), shaper(*owner) {
    oversampler.reset();
    dryDelay.reset();
}

void SineShaperEffect::Voice::handleParameterChange(int32_t index, float value) noexcept {
    VoiceWithDryWetDezipper::handleParameterChange(index, value);
    if (index == kScale)
        scale.setTarget(value);
}

void SineShaperEffect::Voice::onSettingsChanged() noexcept {
    const SineShaperSettings& settings = shaper.getShaperSettings();
    const float rate = shaper.getSampleRate();
    scale.coefficient = Dezipper::coefficientFor(settings.scaleDezipperTime.load(std::memory_order_relaxed), rate);
    scale.jump();
    dryWetCoefficient = Dezipper::coefficientFor(settings.dryWetDezipperTime.load(std::memory_order_relaxed), rate);
    dryWet = dryWetTarget = dryWetParameter();
    dryWetSettled = true;
}

void SineShaperEffect::Voice::updateVoice() noexcept {
    VoiceWithDryWetDezipper::updateVoice();
    oversampler.reset();
    dryDelay.reset();
    onSettingsChanged();
}

bool SineShaperEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    const SineShaperSettings& settings = shaper.getShaperSettings();
    const float offsetValue = getNumModulationValues() > kOffset ? getModulationValue(kOffset) : 0.0f;
    const auto a = static_cast<float>(static_cast<double>(offsetValue) * 3.141592653589793);
    const float b = sineShaperCurve(a);
    const float gc = settings.compensationGain.load(std::memory_order_relaxed);
    const bool oversample = settings.oversample.load(std::memory_order_relaxed);
    const auto curve = [](Halvern::Dsp::StereoFloat v) noexcept {
        return Halvern::Dsp::stereoFloat(sineShaperCurve(v[0]), sineShaperCurve(v[1]));
    };

    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    for (int32_t i = 0; i < frames; ++i) {
        float xL = inL[i];
        float xR = inR[i];
        const float w = stepDryWet(*this);
        const float s = scale.settled ? scale.target : scale.next();
        const float k = s * settings.maxFrequency.load(std::memory_order_relaxed) + 1.0f;
        const float c = (gc - 1.0f) * s + 1.0f;
        float wetL = 0.0f;
        float wetR = 0.0f;
        if (oversample) {
            const Halvern::Dsp::StereoFloat f =
                oversampler.process(curve, Halvern::Dsp::stereoFloat(xL * k + a, xR * k + a));
            wetL = f[0] * c - b;
            wetR = f[1] * c - b;
            const Halvern::Dsp::StereoFloat dry = dryDelay.process(Halvern::Dsp::stereoFloat(xL, xR));
            xL = dry[0];
            xR = dry[1];
        } else {
            wetL = (sineShaperCurve(xL * k + a) - b) * c;
            wetR = (sineShaperCurve(xR * k + a) - b) * c;
        }
        outL[i] = xL + w * (wetL - xL);
        outR[i] = xR + w * (wetR - xR);
    }
    settleDryWet(*this);
    scale.endBlock();
    return true;
}

} // namespace Dvk::Fx
