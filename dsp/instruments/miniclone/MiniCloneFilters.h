#pragma once
// Vantor::Q6Z::MiniClone filter kernels: the two four-pole low-passes of the monosynth, both run
// at twice the sample rate inside one call per output sample. "Modern" is a ladder with delayed
// feedback taken from the sum of the last two fourth-stage values; "Classic" is a
// zero-delay-feedback ladder of four trapezoidal one-poles. Both saturate with the cubic
// x - (4/27) x^3 on input clamped to +-1.5, so full resonance at full-scale input stays bounded.
//
// Threading: plain state inside a voice; used by the thread that renders it.

#include <algorithm>

namespace Vantor::Q6Z::MiniClone {

inline float saturate(float x) noexcept {
    const float c = std::clamp(x, -1.5f, 1.5f);
    return c - (4.0f / 27.0f) * c * c * c;
}

struct ModernFilter {
    float s[4] = {};
    float previousFourth = 0.0f;
    float halfStepFourth = 0.0f;

    // fc in Hz (40..20,000), resonance 0..1.
    float process(float x, float fc, float inverseRate, float resonance) noexcept {
        const float u = fc * inverseRate;
        const float g = (((-1.8571973f * u + 4.310785f) * u - 4.7885914f) * u + 3.1329901f) * u;
        const float k = 2.1f * resonance;
        const float a0 = saturate(x - (previousFourth + s[3]) * k);
        const float a1 = s[0] + (a0 - s[0]) * g;
        const float a2 = s[1] + (a1 - s[1]) * g;
        const float a3 = s[2] + (a2 - s[2]) * g;
        const float a4 = s[3] + (a3 - s[3]) * g;
        const float b1 = a1 + (x - (halfStepFourth + a4) * k - a1) * g;
        const float b2 = a2 + (b1 - a2) * g;
        const float b3 = a3 + (b2 - a3) * g;
        const float b4 = a4 + (b3 - a4) * g;
        previousFourth = s[3];
        halfStepFourth = a4;
        s[0] = b1;
        s[1] = b2;
        s[2] = b3;
        s[3] = b4;
        return saturate(b4 * (0.75f * k + 1.0f));
    }
};

struct ClassicFilter {
    float s[4] = {};

    float process(float x, float fc, float inverseRate, float resonance) noexcept {
        const float w = 3.14159265f * fc * 0.5f * inverseRate;
        const float w2 = w * w;
        // tan(w) / (1 + tan(w)) with the tangent approximated by w (15 - w^2) / (15 - 6 w^2).
        const float g = w * (w2 - 15.0f) / (w2 * w + 6.0f * w2 - 15.0f * w - 15.0f);
        const float k = 1.0f + 4.1f * resonance;
        const float sum = ((s[0] * g + s[1]) * g + s[2]) * g + s[3];
        const float g4 = g * g * g * g;
        const float u = saturate((k + 1.0f) * x - k * (1.0f - g) * sum) / (k * g4 + 1.0f);
        float out = 0.0f;
        for (int pass = 0; pass < 2; ++pass) {
            float in = u;
            for (float& state : s) {
                const float v = (in - state) * g;
                const float lp = state + v;
                state = lp + v;
                in = lp;
            }
            out = in;
        }
        return out;
    }
};

} // namespace Vantor::Q6Z::MiniClone
