/*
 * Turns cutoff and resonance into the ladder coefficients that process() reads on each sample.
 */
#include "engine/modules/filters/garrow/GarrowMoogFilter.h"

namespace Dvk::Filter {

void GarrowMoogKernel::update(float cutoffHz, float resonance) noexcept {
    const float feedback = feedbackOf(resonance);
    if (unchanged(cutoffHz, feedback))
        return;
    k = feedback;
    g = prewarp(cutoffHz);
    bigG = g / (g + 1.0f);
    alpha0 = 1.0f / ((((k * bigG) * bigG) * bigG) * bigG + 1.0f);
    const float h = 1.0f / (g + 1.0f);
    // Filled from the last stage back, since each earlier gain is G times the one after it.
    beta[3] = h;
    beta[2] = bigG * h;
    beta[1] = bigG * beta[2];
    beta[0] = bigG * beta[1];
    stageAlpha = bigG;
}

} // namespace Dvk::Filter
