#pragma once
// Vantor::Q6Z::J106::J106VoiceFilter (J106::VoiceFilter): the J106 voice's resonant low-pass, a
// two-pole section run twice per sample with a soft-clipped feedback (linear for |z| <= 1 - a,
// limiting at ±1). The caller sets l, m and o from the cutoff and resonance each sample.
//
// Threading: owned by one voice, used on the synth's audio thread only.

#include <cmath>

namespace Vantor::Q6Z::J106 {

struct J106VoiceFilter {
    float l = 0.0f, m = 0.0f, o = 0.0f, k = 2.0f;
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;

    void clear() noexcept { s0 = s1 = s2 = s3 = s4 = 0.0f; }

    static float phi(float t) noexcept { return std::fabs(t) < 1.0f ? t * t : 2.0f * std::fabs(t) - 1.0f; }
    static float saturate(float z, float a, float c) noexcept { return (phi(z + a) - phi(z - a)) * c * 0.25f; }

    float process(float x, float a, float c) noexcept {
        const float h1 = x - s1 + saturate(s4, a, c);
        const float u = s0 * l + h1 * o;
        const float q = s1 + u - s3;
        const float g2 = s2 * m + q * l;
        const float w2 = 2.0f * g2 + s2;
        const float v = 2.0f * (s2 * l + q * o) + s3;
        const float u2 = 2.0f * u + s1;
        const float e0 = 2.0f * (s0 * m + h1 * l) + s0;
        const float h2 = x - u2 + saturate(s2 + g2, a, c);
        const float e = e0 * l + h2 * o;
        const float r = u2 + e - v;
        const float g = w2 * m + r * l;
        const float o2 = r * o + w2 * l;
        s0 = 2.0f * (e0 * m + h2 * l) + e0;
        s1 = u2 + 2.0f * e;
        s2 = w2 + 2.0f * g;
        s3 = v + 2.0f * o2;
        s4 = w2 + g;
        return v + o2;
    }
};

} // namespace Vantor::Q6Z::J106
