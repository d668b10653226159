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
    float next(bool& advanceEnvelope, bool& finished) noexcept;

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
};

// exp(−exp(8 − 8 amount) × invRate × 0.3): the per-sample decay of a grain.
float grainDecayFactor(float amount, float invRate) noexcept;

} // namespace Vantor::Q6Z::Drum
