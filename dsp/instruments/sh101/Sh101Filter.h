#pragma once
// Vantor::Q6Z::SH101::Sh101Filter<T, N, B>: the monosynth low-pass: two cascaded trapezoidal
// state-variable sections sharing one set of coefficients, a soft-saturated positive feedback
// from the second section's band-pass output (clamped to -1..1) into the filter input, and an
// output that crossfades between the first section's low-pass (12 dB per octave) and the
// second's (24 dB per octave).
//
// T is the lane type: float for one channel or Halvern::Dsp::VSimd<float, 2> for two computed
// together (left in lane 0). N sub-steps per input sample (1, 2, 4) hold the input and keep the
// last sub-step's result; the coefficients are those of the cutoff divided by N. B chooses
// polynomial sine and cosine (exact at 0 and at a half) over the library's.
//
// Coefficients (setCoefficients, h = cutoff / input rate, r = resonance): k = 2 - 2r;
// h' = h / N, limited to 0 .. 0.5 (above a half the sections are unstable and the states grow
// to NaN; a NaN cutoff lands on 0); s, c = sin and cos of pi h'; o = 2 s c; u = 1 / (2 + k o);
// g0 = o u; g1 = (-2 s^2 - k o) u; g2 = 2 s^2 u.
//
// Threading: a plain value object without allocation, locking or library calls per sample,
// owned by one voice (or a response computation's stack).

#include <cmath>

#include "dsp/core/kernels/VSimd.h"

namespace Vantor::Q6Z::SH101 {

template <typename T, int N, bool B>
class Sh101Filter {
    static_assert(N == 1 || N == 2 || N == 4, "one, two or four sub-steps");

public:
    static constexpr int kOversampling = N;
    static constexpr bool kApproximate = B;
    static constexpr float kMaxSubStepCutoff = 0.5f;

    // Sine and cosine of pi d for 0 <= d <= 0.5, as the coefficients use them.
    static void sineCosine(float d, float& s, float& c) noexcept {
        if constexpr (B) {
            const float x = 4.0f * d * d;
            s = d * (3.1415927f - x * (1.2831855f - 0.14159274f * x));
            c = 1.0f - x * (1.2146018f - 0.21460181f * x);
        } else {
            s = std::sin(3.1415927f * d);
            c = std::cos(3.1415927f * d);
        }
    }

    // The feedback saturator (F(v + b) - F(v - b)) a / 4, F(z) = z^2 below 1 in magnitude, else
    // 2|z| - 1: with b 0.55 and a 1/0.55 the identity up to 0.45, +-0.8625 at +-1.
    static T saturate(T v, float bias, float gain) noexcept {
        return (clipIntegral(v + T(bias)) - clipIntegral(v - T(bias))) * T(gain) * T(0.25f);
    }

    void setCoefficients(float h, float r) noexcept {
        k = 2.0f - 2.0f * r;
        float d = h * (1.0f / static_cast<float>(N));
        d = d > 0.0f ? d : 0.0f;  // also NaN
        d = d < kMaxSubStepCutoff ? d : kMaxSubStepCutoff;
        float s = 0.0f, c = 1.0f;
        sineCosine(d, s, c);
        const float o = c * 2.0f * s;
        const float u = 1.0f / (2.0f + k * o);
        g0 = o * u;
        g1 = (-2.0f * s * s - k * o) * u;
        g2 = 2.0f * s * s * u;
    }

    // N sub-steps with input x; the crossfade `mix` of the last sub-step's two low-passes.
    T process(T x, float bias, float gain, float mix) noexcept {
        T lp1 = T(0.0f), lp2 = T(0.0f);
        for (int i = 0; i < N; ++i)
            subStep(x, bias, gain, lp1, lp2);
        return lp1 + (lp2 - lp1) * T(mix);
    }

    void reset() noexcept {
        band1 = low1 = band2 = low2 = feedback = T(0.0f);
    }

    float g0 = 0.0f;
    float g1 = 0.0f;
    float g2 = 0.0f;
    float k = 2.0f;
    T band1{};
    T low1{};
    T band2{};
    T low2{};
    T feedback{};

private:
    static T clipIntegral(T z) noexcept {
        using namespace Halvern::Dsp;
        const T a = vabs(z);
        return selectLess(a, T(1.0f), z * z, T(2.0f) * a - T(1.0f));
    }

    void subStep(T x, float bias, float gain, T& lp1, T& lp2) noexcept {
        using namespace Halvern::Dsp;
        const T G0(g0), G1(g1), G2(g2);
        const T t0 = x + saturate(feedback, bias, gain) - low1;
        const T t1 = G0 * t0 + G1 * band1;
        const T t2 = G2 * t0 + G0 * band1;
        lp1 = low1 + t2;
        band1 = band1 + T(2.0f) * t1;
        low1 = low1 + T(2.0f) * t2;
        const T t3 = lp1 - low2;
        const T t4 = G0 * t3 + G1 * band2;
        const T t5 = G2 * t3 + G0 * band2;
        const T bp2 = band2 + t4;
        lp2 = low2 + t5;
        band2 = band2 + T(2.0f) * t4;
        low2 = low2 + T(2.0f) * t5;
        feedback = vmin(T(1.0f), vmax(T(-1.0f), bp2));
    }
};

} // namespace Vantor::Q6Z::SH101
