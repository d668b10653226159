#include "engine/modules/effects/shaping/CustomShaperVoice.h"

#include "engine/modules/effects/shaping/ShapingHelpers.h"

namespace Dvk::Fx {

using Halvern::Dsp::StereoFloat;

CustomShaperEffect::Voice::Voice(CustomShaperEffect* owner) : VoiceWithDryWetDezipper(owner), shaper(*owner) {
    oversampler.reset();
    dryDelay.reset();
}

void CustomShaperEffect::Voice::handleParameterChange(int32_t index, float value) noexcept {
    VoiceWithDryWetDezipper::handleParameterChange(index, value);
    if (index != kDrive)
        return;
    const float s = scaleFor(value);
    scale.setTarget(s);
    ShaperCurveSlot::Reader table(shaper.getCurve());
    gain.setTarget(normalisationGain(*table, s));
}

void CustomShaperEffect::Voice::onSettingsChanged() noexcept {
    const CustomShaperSettings& settings = shaper.getShaperSettings();
    const float rate = shaper.getSampleRate();
    const float scaleCoefficient =
        Dezipper::coefficientFor(settings.scaleDezipperTime.load(std::memory_order_relaxed), rate);
    scale.coefficient = scaleCoefficient;
    gain.coefficient = scaleCoefficient;
    scale.jump();
    gain.jump();
    dryWetCoefficient = Dezipper::coefficientFor(settings.dryWetDezipperTime.load(std::memory_order_relaxed), rate);
    dryWet = dryWetTarget = dryWetParameter();
    dryWetSettled = true;
}

void CustomShaperEffect::Voice::updateVoice() noexcept {
    VoiceWithDryWetDezipper::updateVoice();
    oversampler.reset();
    dryDelay.reset();
    onSettingsChanged();
}

bool CustomShaperEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    ShaperCurveSlot::Reader reader(shaper.getCurve());
    const ShaperCurveTable& table = *reader;
    const float c0 = table.centre();
    const bool oversample = shaper.getShaperSettings().oversample.load(std::memory_order_relaxed);
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    for (int32_t i = 0; i < frames; ++i) {
        float xL = inL[i];
        float xR = inR[i];
        const float w = stepDryWet(*this);
        const float s = scale.settled ? scale.target : scale.next();
        const float g = gain.settled ? gain.target : gain.next();
        float yL = 0.0f;
        float yR = 0.0f;
        if (oversample) {
            const auto shape = [&table, s, c0](StereoFloat u) noexcept {
                return Halvern::Dsp::stereoFloat(table.at(ShaperCurveTable::position(u[0], s)) - c0,
                                                 table.at(ShaperCurveTable::position(u[1], s)) - c0);
            };
            const StereoFloat x = Halvern::Dsp::stereoFloat(xL, xR);
            const StereoFloat y = oversampler.process(shape, x);
            const StereoFloat dry = dryDelay.process(x);
            yL = y[0];
            yR = y[1];
            xL = dry[0];
            xR = dry[1];
        } else {
            yL = table.at(ShaperCurveTable::position(xL, s)) - c0;
            yR = table.at(ShaperCurveTable::position(xR, s)) - c0;
        }
        outL[i] = (yL * g - xL) * w + xL;
        outR[i] = (yR * g - xR) * w + xR;
    }
    settleDryWet(*this);
    scale.endBlock();
    gain.endBlock();
    return true;
}

} // namespace Dvk::Fx
