/*
 * Runs a one-pole filter whose only signal memory is s, solving each output algebraically from the
 * current input instead of a delayed one.
 */
#include "dsp/core/va_filters/GarrowVA1Filter.h"

namespace Garrow {

bool VA1Filter::reset(double rate) noexcept {
    sampleRate = rate;
    halfSamplePeriod = 1.0 / (2.0 * rate);
    s = 0.0;
    outputs.clear();
    return true;
}

bool VA1Filter::updateCoefficients() noexcept {
    const double g = vaPrewarp(cutoff, halfSamplePeriod);
    alpha = g / (1.0 + g);
    return true;
}

void VA1Filter::setParameters(const VAFilterSettings& settings) noexcept {
    if (vaValueDiffers(cutoff, settings.cutoff) || vaRateMoved(computedRate, sampleRate)) {
        cutoff = settings.cutoff;
        updateCoefficients();
        computedRate = sampleRate;
    }
}

const VAFilterOutputs* VA1Filter::processSample(double in) noexcept {
    // With g = 1, alpha is 0.5: an input of 1 from s = 0 gives v, lp and hp of 0.5 and leaves s at
    // 1, so a second 1 gives lp = 1.
    const double v = (in - s) * alpha;
    const double lp = s + v;
    const double hp = in - lp;
    outputs.filter[LPF1] = lp;
    outputs.filter[HPF1] = hp;
    outputs.filter[APF1] = lp - hp;
    outputs.filter[ANM_LPF1] = lp + alpha * hp;
    s = lp + v;
    return &outputs;
}

} // namespace Garrow
