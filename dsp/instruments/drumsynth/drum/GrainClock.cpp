/*
 * Starts the grains of a noise burst and sets how quickly each one dies away. The per-sample step
 * calls startNext when the phase passes 1.
 */
#include "dsp/instruments/drumsynth/drum/GrainClock.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::Drum {

float grainDecayFactor(float amount, float invRate) noexcept {
    // A larger amount decays more slowly: the rate is about 894 per second at 0 and 0.3 per second
    // at 1.
    return std::exp(-std::exp(8.0f - 8.0f * amount) * invRate * 0.3f);
}

void GrainClock::startNext(bool& advanceEnvelope) noexcept {
    if (!counted) {
        level = 1.0f;
        phase = 0.0f;
        rate = (1.0f + variation * random.nextBipolar()) * baseRate * rateEnvelope;
    } else if (count < countLimit) {
        const bool last = count + 1 == countLimit;
        // With a limit of 4 and a step of 0.1, the three added grains raise the amount by 0.1, 0.1
        // and 0.2.
        decayAmount += last ? 2.0f * countStep : countStep;
        if (last) {
            lastGrain = true;
            advanceEnvelope = true;
        }
        rate = (1.0f + variation * random.nextBipolar()) * baseRate;
        decayAmount = std::min(decayAmount, 1.0f);
        // exp per grain, not per sample.
        decayFactor = grainDecayFactor(decayAmount, invRate);
        level = 1.0f;
        phase = 0.0f;
        ++count;
    } else {
        // A zero rate holds the phase at 0, so no further grain can start.
        rate = 0.0f;
        phase = 0.0f;
    }
}

} // namespace Vantor::Q6Z::Drum
