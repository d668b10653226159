/*
 * Recomputes the diode ladder's coefficients for process when cutoff, feedback or rate changed,
 * leaving the filter state untouched.
 */
#include "engine/modules/filters/garrow/GarrowDiodeFilter.h"

namespace Dvk::Filter {

void GarrowDiodeKernel::update(float cutoffHz, float resonance) noexcept {
    const float feedback = feedbackOf(resonance);
    // A false answer has already stored the new key, so every coefficient below must then be
    // rewritten.
    if (unchanged(cutoffHz, feedback))
        return;
    k = feedback;
    const float g = prewarp(cutoffHz);
    const float h = 0.5f * g;
    const float d = g + 1.0f;
    const float g4 = h / d;
    const float dA = d - h * g4;
    const float g3 = h / dA;
    const float dB = d - h * g3;
    const float g2 = h / dB;
    // The first stage takes the full g, its input gain being 1; g = 1 gives bigGamma 1/97.
    const float dC = d - g2 * g;
    const float g1 = g / dC;
    bigGamma = ((g4 * g3) * g2) * g1;
    alpha0 = 1.0f / (bigGamma * k + 1.0f);
    sg[0] = (g4 * g3) * g2;
    sg[1] = g4 * g3;
    sg[2] = g4;
    sg[3] = 1.0f;
    alpha = g / d;
    beta[0] = 1.0f / dC;
    beta[1] = 1.0f / dB;
    beta[2] = 1.0f / dA;
    beta[3] = 1.0f / d;
    gamma[0] = g1 * g2 + 1.0f;
    gamma[1] = g3 * g2 + 1.0f;
    gamma[2] = g4 * g3 + 1.0f;
    gamma[3] = 1.0f;
    eps[0] = g2;
    eps[1] = g3;
    eps[2] = g4;
    eps[3] = 0.0f;
}

} // namespace Dvk::Filter
