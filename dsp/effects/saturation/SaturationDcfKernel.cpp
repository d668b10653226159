/*
 * Holds the DCF kernel's set-up side: rate-dependent coefficients, control mappings and the
 * once-per-block settings that the inline process reads.
 */
#include "dsp/effects/saturation/SaturationDcfKernel.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Vantor::Q6Z {

void SaturationDcfKernel::resetForRate(float rate) noexcept {
    *this = SaturationDcfKernel();
    setRatePairs(rate);
}

void SaturationDcfKernel::setRatePairs(float rate) noexcept {
    sampleRate = rate;
    invRate = 1.0f / rate;
    updateRateCoefficients();
    // Corners are passed as twice the frequency over the rate: 600 stands for 300 Hz, 0.0125 at 48
    // kHz. invRate must already be set.
    setShaperHighpass(600.0f * invRate);
    setOutputLowpass(1400.0f * invRate);
}

bool SaturationDcfKernel::prepare(float inverseRate) noexcept {
    invRate = inverseRate;
    updateRateCoefficients();
    appliedDistortion = -1;
    outputLpPrev = outputLpState = shaperHpPrev = shaperHpState = 0.0f;
    biasA = biasB = 0.0f;
    std::fill(std::begin(stage), std::end(stage), 0.0f);
    feedbackPrev = feedbackHp = 0.0f;
    return true;
}

void SaturationDcfKernel::updateRateCoefficients() noexcept {
    highPassPair(feedbackHpCoef, 20.0f * invRate, false);
}

void SaturationDcfKernel::setCutoff(float x) noexcept {
    // The cube root undoes the caller's cubing: 1 kHz at 48 kHz gives 0.0208 * 1.95 = 0.0406.
    cutoff = clampCutoff(std::cbrt(x) * 1.95f);
}

void SaturationDcfKernel::setCutoffLinear(float x) noexcept {
    cutoff = clampCutoff(x * 1.95f);
}

void SaturationDcfKernel::setResonance(float x) noexcept {
    // An input of 0.5 gives v = 0.4, resonance 0.64 and feedback 0.704.
    const float v = 0.8f * std::clamp(x, 0.0f, 1.0f);
    resonance = (2.0f - v) * v;
    feedback = 1.1f * resonance;
}

void SaturationDcfKernel::applySettings() noexcept {
    applyType();
    applyMode();
    for (float& s : stage)
        flush(s);
    flush(feedbackPrev);
    flush(feedbackHp);
    flush(outputLpState);
    flush(shaperHpState);
}

} // namespace Vantor::Q6Z
