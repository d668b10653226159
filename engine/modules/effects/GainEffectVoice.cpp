/*
 * Applies a smoothed multiplier to two channels. Gain and wet amount are combined into one target
 * when either changes, and render then glides to it sample by sample or, once settled, multiplies
 * by a constant.
 */
#include "engine/modules/effects/GainEffectVoice.h"

namespace Dvk {

GainEffect::Voice::Voice(GainEffect* owner) : DvkVoice(owner), effect(owner) {
    updateCoefficient();
}

void GainEffect::Voice::updateCoefficient() noexcept {
    multiplier.coefficient = Dezipper::coefficientFor(effect->getDezipperTime(), effect->getSampleRate());
}

void GainEffect::Voice::applyAllParameters() noexcept {
    updateCoefficient();
    DvkVoice::applyAllParameters();
}

void GainEffect::Voice::handleParameterChange(int32_t index, float value) noexcept {
    if (index != kDryWetParameter && index != kGain)
        return;
    // The changed parameter comes from the argument and the other from the held values, with 0
    // while it is not held yet.
    const int32_t held = getNumModulationValues();
    const float gainValue = index == kGain ? value : (held > kGain ? getModulationValue(kGain) : 0.0f);
    const float wet = index == kDryWetParameter ? value
                                                : (held > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f);
    const float g = effect->computeGain(gainValue);
    // A gain of 0.5 at half wet gives 0.75; wet 0 gives exactly 1.
    multiplier.setTarget((g - 1.0f) * wet + 1.0f);
}

bool GainEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    if (multiplier.settled) {
        const float m = multiplier.target;
        // A settled unit gain (the trim at 0 dB, or a dry mix) in place leaves every sample as
        // it is (x times 1 is x): nothing to do.
        if (m == 1.0f && inL == outL && inR == outR)
            return true;
        for (int32_t i = 0; i < frames; ++i) {
            outL[i] = inL[i] * m;
            outR[i] = inR[i] * m;
        }
        return true;
    }
    for (int32_t i = 0; i < frames; ++i) {
        // Advanced once per frame and shared by both channels, which keeps the stereo balance
        // during a glide.
        const float m = multiplier.next();
        outL[i] = inL[i] * m;
        outR[i] = inR[i] * m;
    }
    multiplier.endBlock();
    return true;
}

} // namespace Dvk
