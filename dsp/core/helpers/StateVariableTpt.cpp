/*
 * Turns cutoff and resonance into the factors that tick uses; the feedback loop is solved here as
 * D, so tick needs no iteration.
 */
#include "dsp/core/helpers/StateVariableTpt.h"

namespace Vantor::Q6Z {

void StateVariableTpt::init(float rate) noexcept {
    outputs = {};
    s1 = s2 = 0.0f;
    sampleRate = rate;
    halfPeriod = 1.0f / (2.0f * rate);
}

void StateVariableTpt::setParameters(float hz, float newResonance) noexcept {
    const float newQ = (newResonance - 1.0f) * 24.293f + 0.707f;
    // The stored cutoff starts at −1, so the first real frequency always gets past this test.
    if (hz == cutoff && newQ == Q)
        return;
    cutoff = hz;
    Q = newQ;
    updateCoefficients();
}

void StateVariableTpt::updateCoefficients() noexcept {
    g = tptWarp(cutoff, sampleRate);
    const float R = 1.0f / (2.0f * Q);
    D = 1.0f / (g * g + 2.0f * R * g + 1.0f);
    rho = Q > 24.9f ? g : 2.0f * R + g;
    const float ratio = sampleRate / (2.0f * cutoff);
    matched = 1.0f / (g * ratio * ratio);
}

} // namespace Vantor::Q6Z
