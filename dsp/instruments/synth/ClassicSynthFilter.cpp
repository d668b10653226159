/*
 * Filters one sample per call, carrying the stage states between calls. The struct has no initial
 * values, so clear has to run first and setCoefficients after it, since clear also zeroes g and k.
 */
#include "dsp/instruments/synth/ClassicSynthFilter.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

void ClassicSynthFilter::setCoefficients(float omega, float resonance) noexcept {
    float c = 0.278f * omega;
    c = std::min(0.426f * c * c + c, 0.99f);
    // Written as a negation so that a NaN cutoff ends as 0 too.
    if (!(c > 0.0f))
        c = 0.0f;
    g = (1.0f - c) * 0.8f * c + c;
    const float d = (c - 0.366f) * (c - 0.366f);
    k = ((d * 20.0f + 7.0f) * d + 2.5f) * 1.0576f * resonance * (1.0f - c);
}

float ClassicSynthFilter::process(float x) noexcept {
    if (outputStage == 0)
        return x;
    const float input = x + 1e-8f;
    float e = s4 - input;
    // At e = 2 the cubic gives 2 - 8/12, about 1.33, with zero slope, so the limit joins it
    // smoothly.
    if (std::fabs(e) >= 2.0f)
        e = e < 0.0f ? -2.0f : 2.0f;
    const float u = input - (e - e * e * e / 12.0f) * k;
    const float old1 = s1;
    s1 += g * (previousInput + u - 2.0f * s1);
    previousInput = u;
    const float old2 = s2;
    s2 += g * (old1 + s1 - 2.0f * s2);
    const float old3 = s3;
    s3 += g * (old2 + s2 - 2.0f * s3);
    s4 += g * (old3 + s3 - 2.0f * s4);
    switch (outputStage) {
    case 1: return s1;
    case 2: return s2;
    case 3: return s3;
    default: return s4;
    }
}

} // namespace Vantor::Q6Z
