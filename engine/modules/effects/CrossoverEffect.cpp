/*
 * Formats crossover frequencies as text and passes a new sample rate to the module first, then to
 * the rack's chains that ask for a refresh.
 */
#include "engine/modules/effects/CrossoverEffect.h"

#include "engine/model/EffectChain.h"
#include "framework/core/FrameworkHelpers.h"

namespace Dvk {

std::string CrossoverEffect::frequencyText(float hertz) {
    return Halvern::formatFrequency(hertz);
}

void CrossoverEffect::setSampleRate(float rate) {
    DvkEffect::setSampleRate(rate);
    getChainRack().forEachChild([rate](DvkEffect* chain) {
        if (chain->voicesNeedSampleRateRefresh())
            chain->setSampleRate(rate);
    });
}

} // namespace Dvk
