#include "engine/modules/effects/shaping/BitCrushVoice.h"

#include <cmath>

#include "engine/model/Dezipper.h"
#include "engine/modules/effects/shaping/ShapingHelpers.h"

namespace Dvk::Fx {

namespace {

// 1 / x, or 0 where that is not a finite number (a drive or level of 0 or below the float range).
float bitCrushInverse(float x) noexcept {
    const float inverse = 1.0f / x;
    return std::isfinite(inverse) ? inverse : 0.0f;
}

} // namespace

BitCrushEffect::Voice::Voice(BitCrushEffect* owner) : VoiceWithDryWetDezipper(owner), crusher(*owner) {
    oversampler.reset();
    dryDelay.reset();
}

void BitCrushEffect::Voice::handleParameterChange(int32_t index, float value) noexcept {
    VoiceWithDryWetDezipper::handleParameterChange(index, value);
    if (index == kBits) {
        levels = std::exp2(crusher.bitsFor(value));
        inverseLevels = bitCrushInverse(levels);
    } else if (index == kGain) {
        gain = crusher.gainFor(value);
        inverseGain = bitCrushInverse(gain);
    }
}

void BitCrushEffect::Voice::updateVoice() noexcept {
    VoiceWithDryWetDezipper::updateVoice();
    oversampler.reset();
    dryDelay.reset();
    dryWetCoefficient = Dezipper::coefficientFor(
        crusher.getCrushSettings().dryWetDezipperTime.load(std::memory_order_relaxed), crusher.getSampleRate());
}

bool BitCrushEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    const bool oversample = crusher.getCrushSettings().oversample.load(std::memory_order_relaxed);
    const float l = levels;
    const float il = inverseLevels;
    const auto crushPair = [l, il](Halvern::Dsp::StereoFloat v) noexcept {
        return Halvern::Dsp::stereoFloat(crush(v[0], l, il), crush(v[1], l, il));
    };
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    for (int32_t i = 0; i < frames; ++i) {
        float xL = inL[i];
        float xR = inR[i];
        const float m = stepDryWet(*this);
        float wetL = 0.0f;
        float wetR = 0.0f;
        if (oversample) {
            const Halvern::Dsp::StereoFloat y =
                oversampler.process(crushPair, Halvern::Dsp::stereoFloat(xL * gain, xR * gain));
            wetL = y[0];
            wetR = y[1];
            const Halvern::Dsp::StereoFloat dry = dryDelay.process(Halvern::Dsp::stereoFloat(xL, xR));
            xL = dry[0];
            xR = dry[1];
        } else {
            wetL = crush(xL * gain, l, il) * inverseGain;
            wetR = crush(xR * gain, l, il) * inverseGain;
        }
        outL[i] = (wetL - xL) * m + xL;
        outR[i] = (wetR - xR) * m + xR;
    }
    settleDryWet(*this);
    return true;
}

} // namespace Dvk::Fx
