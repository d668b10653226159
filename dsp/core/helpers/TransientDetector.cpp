/*
 * Converts the followers' speeds per second into per-sample steps, about 0.0084 for the fast one
 * at 48000 Hz.
 */
#include "dsp/core/helpers/TransientDetector.h"

#include <cmath>

namespace Vantor::Q6Z {

void TransientDetector::prepare(float sampleRate, float initialPeak) noexcept {
    // A zero, negative or NaN rate falls back here, keeping the divisions below meaningful.
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    highPass.setOnePoleHighPass(true, 800.0f, rate);
    peakCoefficient = 1.0f - std::exp(-11.023172f / rate);
    fastCoefficient = 1.0f - std::exp(-403.4288f / rate);
    slowCoefficient = 1.0f - std::exp(-95.58347f / rate);
    peak = initialPeak;
    fast = slow = 0.0f;
}

} // namespace Vantor::Q6Z
