/*
 * Solves each sample for the high-pass value first, from the input and the two integrator states,
 * then derives the band-pass, low-pass and summed outputs from it. reset clears the states but
 * leaves the coefficients as they are; setParameters recomputes them once it sees that the rate
 * has moved, so it has to run between reset and processSample.
 */
#include "dsp/core/va_filters/GarrowVASVFilter.h"

namespace Garrow {

bool VASVFilter::reset(double rate) noexcept {
    sampleRate = rate;
    halfSamplePeriod = 1.0 / (2.0 * rate);
    s1 = 0.0;
    s2 = 0.0;
    outputs.clear();
    return true;
}

bool VASVFilter::updateCoefficients() noexcept {
    g = vaPrewarp(cutoff, halfSamplePeriod);
    alpha0 = 1.0 / (1.0 + g / Q + g * g);
    // Above 24.9 only rho loses its 1 / Q term; alpha0 keeps g / Q.
    rho = Q > 24.9 ? g : 1.0 / Q + g;
    const double ratio = sampleRate / (2.0 * cutoff);
    sigma = 1.0 / (g * (ratio * ratio));
    return true;
}

void VASVFilter::setParameters(const VAFilterSettings& settings) noexcept {
    nonlinear = settings.nonlinear;
    const double mapped = mapQ(settings.q);
    if (vaValueDiffers(cutoff, settings.cutoff) || vaValueDiffers(Q, mapped) || vaRateMoved(computedRate, sampleRate)) {
        cutoff = settings.cutoff;
        Q = mapped;
        updateCoefficients();
        computedRate = sampleRate;
    }
}

const VAFilterOutputs* VASVFilter::processSample(double in) noexcept {
    const double hp = alpha0 * (in - rho * s1 - s2);
    const double i1 = g * hp;
    double bp = s1 + i1;
    if (nonlinear) bp = std::tanh(bp);
    const double i2 = g * bp;
    const double lp = nonlinear ? std::tanh(s2 + i2) : s2 + i2;
    outputs.filter[HPF2] = hp;
    outputs.filter[BPF2] = bp;
    outputs.filter[LPF2] = lp;
    outputs.filter[BSF2] = hp + lp;
    // Uses s1 from before this sample, so it must precede the state updates below.
    outputs.filter[ANM_LPF2] = lp + sigma * s1;
    s1 = i1 + bp;
    s2 = i2 + lp;
    return &outputs;
}

} // namespace Garrow
