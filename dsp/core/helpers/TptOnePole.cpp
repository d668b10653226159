/*
 * Turns a cutoff in Hz into the gain G that both one-pole kernels' ticks use; init comes before
 * setCutoff because G depends on the rate.
 */
#include "dsp/core/helpers/TptOnePole.h"

#include <cmath>

namespace Vantor::Q6Z {

float tptWarp(float hz, float rate) noexcept {
    // Needs hz below rate / 2, where the tangent diverges. 12000 Hz at 48000 gives tan(π/4) = 1,
    // so G = 0.5.
    return static_cast<float>(std::tan(3.141592653589793 * static_cast<double>(hz) / static_cast<double>(rate)));
}

void OnePoleTpt::init(float rate) noexcept {
    outputs = {};
    state = 0.0f;
    sampleRate = rate;
    halfPeriod = 1.0f / (2.0f * rate);
}

void OnePoleTpt::setCutoff(float hz) noexcept {
    // Skips the tangent for a repeated cutoff; init keeps cutoff and G, so a new rate takes effect
    // only through updateCoefficient.
    if (hz == cutoff)
        return;
    cutoff = hz;
    updateCoefficient();
}

void OnePoleTpt::updateCoefficient() noexcept {
    const float g = tptWarp(cutoff, sampleRate);
    G = g / (1.0f + g);
}

void OnePoleVa::init(float rate) noexcept {
    outputs = {};
    state = 0.0f;
    feedback = 0.0f;
    sampleRate = rate;
    halfPeriod = 1.0f / (2.0f * rate);
}

void OnePoleVa::setCutoff(float hz) noexcept {
    if (hz == cutoff)
        return;
    cutoff = hz;
    updateCoefficient();
}

void OnePoleVa::updateCoefficient() noexcept {
    const float g = tptWarp(cutoff, sampleRate);
    G = g / (1.0f + g);
}

} // namespace Vantor::Q6Z
