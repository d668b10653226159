/*
 * Bends or limits single samples without memory of earlier ones, so the settings made by init are
 * the only state and must be in place first.
 */
#include "dsp/instruments/drumsynth/drum/DrumShapers.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::Drum {

float DrumShaper::shape(float x, float amount) const noexcept {
    const float u = drive * x;
    float y = 0.0f;
    if (!alternate) {
        y = drumShapeSymmetric(u, amount);
    } else {
        const float a2 = amount * amount;
        const float c = 4.708f * a2;
        // Both branches meet at u = 0 with value -0.25 c and slope 1 + a2, so the curve has no
        // step or kink there.
        y = u > 0.0f ? (1.0f + a2) * u - 0.25f * c : c * u * u + (1.0f + a2) * u - 0.25f * c;
    }
    return std::clamp(y / drive, -1.0f, 1.0f);
}

void KneeLimiter::init(float newGainPositive, float newGainNegative, float newKnee) noexcept {
    gainPositive = newGainPositive;
    gainNegative = newGainNegative;
    invGainPositive = newGainPositive != 0.0f ? 1.0f / newGainPositive : 0.0f;
    invGainNegative = newGainNegative != 0.0f ? 1.0f / newGainNegative : 0.0f;
    knee = newKnee;
    // With a knee of 0.5 the coefficients are -0.5, 1.5 and -0.125: a magnitude of 0.5 stays 0.5
    // and 1.5 becomes 1.
    if (knee > 0.0f) {
        a = -0.25f / knee;
        b = 0.5f * (1.0f + 1.0f / knee);
        c = 0.25f * (2.0f - knee - 1.0f / knee);
    } else {
        a = b = c = 0.0f;
    }
}

float KneeLimiter::limit(float x) const noexcept {
    const float g = x >= 0.0f ? x * gainPositive : x * gainNegative;
    const float m = std::fabs(g);
    const float sign = x >= 0.0f ? 1.0f : -1.0f;
    if (knee <= 0.0f)
        return m <= 1.0f ? g : sign;
    if (m <= 1.0f - knee)
        return g;
    if (m <= 1.0f + knee)
        return sign * ((a * m + b) * m + c);
    // A NaN input fails every comparison and also ends up as -1 here.
    return sign;
}

} // namespace Vantor::Q6Z::Drum
