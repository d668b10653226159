/*
 * Turns a frequency, gain and Q into normalised coefficients, so process() needs no division per
 * sample.
 */
#include "dsp/instruments/drumsynth/drum/DrumBiquad.h"

#include <cmath>

namespace Vantor::Q6Z::Drum {

void Biquad::design(float frequency, float gain, float q, float invRate, int mode) noexcept {
    constexpr float kPi = 3.14159265358979323846f;
    const float omega = 2.0f * kPi * frequency * invRate;
    const float cosOmega = std::cos(omega);
    const float alpha = std::sin(omega) / (2.0f * q);
    const float amp = gain;
    // The reciprocal of a0, folded into the coefficients of every mode but 3; q and gain must be
    // non-zero.
    const float d = 1.0f / (1.0f + alpha / amp);
    switch (mode) {
    case 1:
        b0 = b2 = amp * d * (1.0f - cosOmega) * 0.5f;
        b1 = amp * d * (1.0f - cosOmega);
        a1 = -2.0f * cosOmega * d;
        a2 = (1.0f - alpha) * d;
        break;
    case 2:
        b0 = b2 = amp * d * (1.0f + cosOmega) * 0.5f;
        b1 = -amp * d * (1.0f + cosOmega);
        a1 = -2.0f * cosOmega * d;
        a2 = (1.0f - alpha) * d;
        break;
    case 3: {
        const float theta = 0.5f * omega;
        // Equals -(1 - tan theta) / (1 + tan theta): at a quarter of the sample rate theta is
        // pi/4, so a1 = 0 and b0 = amp / 2.
        a1 = -std::sin(0.25f * kPi - theta) / std::sin(0.25f * kPi + theta);
        a2 = 0.0f;
        b0 = amp * (1.0f - a1) * 0.5f;
        b1 = -b0;
        b2 = 0.0f;
        break;
    }
    default:
        // With gain 1 the b and a terms match (b0 = 1, b2 = a2), so the signal passes unchanged.
        b0 = (1.0f + alpha * amp) * d;
        b1 = a1 = -2.0f * cosOmega * d;
        b2 = (1.0f - alpha * amp) * d;
        a2 = (1.0f - alpha / amp) * d;
        break;
    }
    w1 = w2 = 0.0f;
}

} // namespace Vantor::Q6Z::Drum
