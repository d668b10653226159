/*
 * Two oscillator models that add up eight near-sine partials each. In both, update turns controls
 * in the 0 to 1 range into targets, and render produces one sample per call. Every eighth call of
 * render recomputes phase increments and levels, while the phases advance on each call. Smoothing
 * coefficients are therefore worked out for an eighth of the sample rate, and init, which sets
 * that rate, has to come before update.
 */
#include "dsp/instruments/modernanalog/models/AdditiveOrganModels.h"

#include "dsp/instruments/modernanalog/models/OscModelHelpers.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Vantor::Q6Z::ModernAnalog {

void AdditiveModel::init(float rate_) noexcept {
    rate = rate_;
    countdown = 1;
    first = true;
}

void AdditiveModel::update(bool reset, const float* p) noexcept {
    lowest = static_cast<int>(16.0f * p[0]);
    const float u = 2.0f * p[1] - 1.0f;
    // Both halves meet at a spacing of 1: the lower half runs from 0 to 1 in a straight line, the
    // upper half rises by a square law to 9. A control of 0.75 gives 3.
    spacing = p[1] > 0.5f ? 8.0f * u * u + 1.0f : 2.0f * p[1];
    harmonic = std::floor(spacing + 0.5f);
    mix = p[2];
    const float r = 2.0f * p[3] - 1.0f;
    rolloff = p[3] > 0.5f ? 50.0f * r * r * r + 1.0f : 2.0f * p[3];
    detune = 0.1f * p[4] * p[4];
    // Lower settings move faster, and below 0.01 the coefficient is 1, so increments jump to their
    // targets.
    glide = p[5] < 0.01f ? 1.0f : modelCoefficient(0.25f * std::pow(80.0f, 1.0f - p[5]), rate / 8.0f);
    if (reset) {
        std::fill(std::begin(phase), std::end(phase), 0.0f);
        first = true;
    }
}

float AdditiveModel::render(float f, float& extraLeft, float& extraRight) noexcept {
    static constexpr float kDetune[8] = {0.0f, -1.0f, 1.0f, -0.73f, 0.873f, -0.41f, 0.37f, -0.11f};
    if (--countdown <= 0) {
        countdown = 8;
        const float x = f / rate;
        for (int k = 0; k < 8; ++k) {
            const float n = static_cast<float>(lowest + k);
            // Blends stretched and whole-number ratios: n = 2 with a spacing of 1.3 gives 3.6 and
            // 3, so a mix of 0.5 gives 3.3.
            const float ratio = (n * spacing + 1.0f) * (1.0f - mix) + (n * harmonic + 1.0f) * mix;
            const float target = (1.0f + detune * kDetune[k]) * ratio * x;
            inc[k] = first ? target : inc[k] + (target - inc[k]) * glide;
            // Partials close to half the sample rate are muted to prevent aliasing.
            amp[k] = inc[k] > 0.49f ? 0.0f : 1.0f / (1.0f + static_cast<float>(k) * rolloff);
        }
    }
    float partial[8];
    for (int k = 0; k < 8; ++k) {
        phase[k] += inc[k];
        if (phase[k] > 1.0f)
            phase[k] -= 1.0f;
        partial[k] = nearSine(phase[k]) * amp[k];
    }
    first = false;
    extraLeft = 0.7f * (partial[0] + partial[2] + partial[3] + partial[6] + partial[7]);
    extraRight = 0.7f * (partial[0] + partial[1] + partial[4] + partial[5]);
    float sum = 0.0f;
    for (float v : partial)
        sum += v;
    return 0.35f * sum;
}

void OrganModel::init(float rate_) noexcept {
    rate = rate_;
    countdown = 1;
    smoothing = modelCoefficient(10.0f, rate / 8.0f);
    // Applied once per eight samples, this gives a time constant of about 50 ms at any sample
    // rate.
    decay = std::exp(-20.085537f * 8.0f / rate);
}

void OrganModel::update(bool reset, const float* p) noexcept {
    fundamental = p[0] * p[0];
    drawbar[0] = p[1];
    drawbar[1] = p[2];
    drawbar[2] = p[3];
    // Below the middle the upper limit closes, above it the lower one. A control of 0.2 gives an
    // upper limit of 3 and keeps harmonics 0 to 2.
    upper = p[4] < 0.5f ? 15.0f * p[4] : 7.5f;
    lower = p[4] > 0.5f ? 15.0f * (1.0f - p[4]) : 7.5f;
    // Percussion is off in the middle and full at both ends; the half chosen picks the harmonic.
    percussion = p[5] < 0.5f ? 1.0f - 2.0f * p[5] : 2.0f * p[5] - 1.0f;
    percussionHarmonic = p[5] < 0.5f ? 1 : 2;
    compensation = 1.0f - 0.4f * percussion;
    if (reset) {
        std::fill(std::begin(phase), std::end(phase), 0.0f);
        upperSmoothed = upper;
        lowerSmoothed = lower;
        first = true;
        envelope = 1.0f;
    }
}

float OrganModel::render(float f) noexcept {
    static constexpr float kRatio[7] = {1.5f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f};
    static constexpr int kGroup[7] = {1, 0, 1, 0, 2, 1, 0};
    if (--countdown <= 0) {
        countdown = 8;
        upperSmoothed += (upper - upperSmoothed) * smoothing;
        lowerSmoothed += (lower - lowerSmoothed) * smoothing;
        const float x = f / rate;
        inc[0] = x;
        const float base = fundamental * compensation;
        level[0] = first ? base : level[0] + (base - level[0]) * smoothing;
        for (int i = 0; i < 7; ++i) {
            inc[i + 1] = x * kRatio[i];
            const float b = std::clamp(lowerSmoothed - 5.0f + static_cast<float>(i), 0.0f, 1.0f);
            const float h = std::clamp(upperSmoothed - static_cast<float>(i), 0.0f, 1.0f);
            float l = b * b * h * h * drawbar[kGroup[i]];
            if (i == percussionHarmonic)
                l = l * (1.0f - percussion) + 1.5f * percussion * envelope;
            else
                l *= compensation;
            level[i + 1] = first ? l : level[i + 1] + (l - level[i + 1]) * smoothing;
        }
        envelope *= decay;
        first = false;
    }
    float sum = 0.0f;
    for (int i = 0; i < 8; ++i) {
        phase[i] += inc[i];
        if (phase[i] > 1.0f)
            phase[i] -= 1.0f;
        sum += level[i] * nearSine(phase[i]);
    }
    return 0.2f * sum;
}

} // namespace Vantor::Q6Z::ModernAnalog
