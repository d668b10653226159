/*
 * Produces a grain envelope one sample at a time: a decaying level, its smoothed copy and a phase
 * that starts the next grain when it passes 1. Setting rate to 0 after the last counted grain
 * stops further triggers.
 */
#include "dsp/instruments/drum/GrainClock.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::Drum {

float grainDecayFactor(float amount, float invRate) noexcept {
    // A larger amount decays more slowly: at 44100 Hz, 0 gives about 0.980 per sample and 1 about
    // 0.999993.
    return std::exp(-std::exp(8.0f - 8.0f * amount) * invRate * 0.3f);
}

float GrainClock::next(bool& advanceEnvelope, bool& finished) noexcept {
    const float out = smoothed;
    level *= decayFactor;
    smoothed += (level - smoothed) * smoothing;
    if (level < 1e-6f) {
        level = 0.0f;
        decayFactor = 0.0f;
    }
    if (smoothed < 1e-6f)
        smoothed = 0.0f;
    phase += invRate * rate;
    if (phase > 1.0f) {
        if (!counted) {
            level = 1.0f;
            phase = 0.0f;
            rate = (1.0f + variation * random.nextBipolar()) * baseRate * rateEnvelope;
        } else if (count < countLimit) {
            // The last grain takes a double step: with countStep 0.1 and countLimit 3, the amounts
            // added are 0.1, then 0.2.
            const bool last = count + 1 == countLimit;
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
            rate = 0.0f;
            phase = 0.0f;
        }
    }
    rateEnvelope += (1.0f - rateEnvelope) * rateGlide;
    if (lastGrain && level < 1e-6f)
        finished = true;
    return out;
}

} // namespace Vantor::Q6Z::Drum
