#pragma once
// Vantor::Q6Z::Drum::GrainClock: the grain envelope of the drum noise layer. Each grain starts
// at level 1 and decays; a one-pole smoother shapes the edge. Free running, grains retrigger at
// a randomly varied rate (with a gliding rate envelope); counted, a burst of countLimit grains
// (the start grain included) decays faster grain by grain and then stops, and its last grain
// asks the owner to let the filter envelopes move.
//
// Threading: a plain value owned by one voice and touched only by the rendering thread;
// nothing allocates, locks or throws.

#include <cstdint>

#include "dsp/core/base/Q6Random.h"

namespace Vantor::Q6Z::Drum {

class GrainClock {
public:
    // The grain envelope value before this step; sets advanceEnvelope when the last counted
    // grain starts and finished once that grain has decayed.
    // Inline: it runs for every sample of the noise layer; a grain's start is out of line.
    float next(bool& advanceEnvelope, bool& finished) noexcept {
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
        if (phase > 1.0f)
            startNext(advanceEnvelope);
        rateEnvelope += (1.0f - rateEnvelope) * rateGlide;
        if (lastGrain && level < 1e-6f)
            finished = true;
        return out;
    }

    float level = 1.0f;
    float smoothed = 0.0f;
    float decayFactor = 0.0f;
    float smoothing = 0.0f;
    float baseRate = 0.0f;
    float rate = 0.0f;
    float rateEnvelope = 1.0f;
    float invRate = 1.0f / 44100.0f;
    float phase = 0.0f;
    float variation = 0.0f;
    float rateGlide = 0.0f;
    float decayAmount = 0.0f;
    bool counted = false;
    float countStep = 0.0f;
    int32_t countLimit = 1;
    int32_t count = 1;
    bool lastGrain = false;
    NoiseLcg16 random;

private:
    // The grain boundary: a new grain (free running or counted) or the end of the count.
    void startNext(bool& advanceEnvelope) noexcept;
};

// exp(−exp(8 − 8 amount) × invRate × 0.3): the per-sample decay of a grain.
float grainDecayFactor(float amount, float invRate) noexcept;

} // namespace Vantor::Q6Z::Drum
