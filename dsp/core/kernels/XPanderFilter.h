#pragma once
// Halvern::Dsp::XPanderFilter<OS, A, D, V>: the four-pole core of the twelve-mode mixing
// filter. Four one-pole low-pass stages (trapezoidal, gain G) in a row with global negative
// feedback k through a saturator, solved without a delay in the loop, run at OS = 2 or 4 times
// the stream's rate and brought back with the half-band Decimator5. The output is the weighted
// sum c0 x + c1 y1 + .. + c4 y4 of the cascade's input x (after the saturator) and the four
// stage outputs, with the input scaled by c5 (the weights of a mode, XPanderWeights).
//
// Per input frame e: r = (k + 1) 1.5 c5 e, then OS sub-steps all fed with r:
//   S = ((G s1 + s2) G + s3) G + s4;  u = r - k (1 - G) S;  x = sat_D(u) l;
//   stage i: v = (in - s_i) G, y_i = s_i + v, s_i = y_i + v;  m_j = c0 x + c1 y1 + .. + c4 y4
// OS = 2: d = decimator2(m1, m2); OS = 4: d = decimator1(decimator2(m1, m2), decimator2(m3, m4)).
// The result is 0.6666667 d (a small constant input through a low-pass mode has gain 1).
//
// Coefficients from a resonance r (0..1) and a normalised cutoff w (< 0.5): k = 4.1 r + 1,
// x = w h pi (h = 1 / OS), G = G_A(x), l = 1 / (k G^4 + 1), where G_A is the one-pole gain of
// approximation A: 0 and 1 are rational forms (no tangent per sample), 2 is g / (g + 1) with
// g = tanf(x). D picks the saturator (XPanderSaturators.h). Every expression keeps the nested
// form the filter is defined by, so the bits do not depend on the build.
//
// The arithmetic is unbounded with D = 2 (the fold grows past |u| = 7): `diverged` tells an
// owner when a stage state has left the sane range, so that it can clear the filter.
//
// Threading: plain values, owned by one voice on the audio thread.

#include <cmath>
#include <type_traits>

#include "dsp/core/kernels/Oversampling.h"
#include "dsp/core/kernels/VSimd.h"
#include "dsp/core/kernels/XPanderSaturators.h"

namespace Halvern::Dsp {

// The six weights of a mode mix: c0..c4 on x, y1..y4; c5 the input gain.
struct XPanderWeights {
    float c[6] = {};
};

// The one-pole gain G_A(x) of approximation A (A other than 0 and 1 counts as 2).
template <int A>
inline float xpanderOnePoleGain(float x) noexcept {
    if constexpr (A == 0) {
        return (x * x - 15.0f) * x / ((x + 1.0f) * -15.0f + x * x * (x + 6.0f));
    } else if constexpr (A == 1) {
        return (21.0f - x * x) * (5.0f * x) / (((((x - 10.0f) * x - 45.0f) * x + 105.0f) * x) + 105.0f);
    } else {
        const float g = std::tan(x);
        return g / (g + 1.0f);
    }
}

template <int OS, int A, int D, typename V>
struct XPanderFilter {
    static_assert(OS == 2 || OS == 4, "the filter runs at two or four times the rate");
    static constexpr int kOversampling = OS;
    static constexpr int kApproximation = A;
    static constexpr int kModel = D;
    // A stage state beyond this (or not finite) counts as diverged.
    static constexpr float kDivergenceLimit = 1.0e4f;

    V s1{}, s2{}, s3{}, s4{};
    float k = 1.0f;
    float G = 0.0f;
    float l = 1.0f;
    Decimator5<V> decimator1;
    Decimator5<V> decimator2;

    void setCoefficients(float resonance, float cutoff) noexcept {
        k = 4.1f * resonance + 1.0f;
        const float x = cutoff * (OS == 2 ? 0.5f : 0.25f) * 3.1415927f;
        G = xpanderOnePoleGain<A>(x);
        const float g2 = G * G;
        l = 1.0f / (k * (g2 * g2) + 1.0f);
    }

    V process(V e, const XPanderWeights& w) noexcept {
        const V r = V((k + 1.0f) * 1.5f * w.c[5]) * e;
        const V m1 = subStep(r, w);
        const V m2 = subStep(r, w);
        if constexpr (OS == 2) {
            return V(0.6666667f) * decimator2.process(m1, m2);
        } else {
            const V a = decimator2.process(m1, m2);
            const V m3 = subStep(r, w);
            const V m4 = subStep(r, w);
            const V b = decimator2.process(m3, m4);
            return V(0.6666667f) * decimator1.process(a, b);
        }
    }

    void clear() noexcept {
        s1 = s2 = s3 = s4 = V(0.0f);
        decimator1.reset();
        decimator2.reset();
    }

    // True when a stage state is not finite or beyond kDivergenceLimit.
    bool diverged() const noexcept {
        for (int lane = 0; lane < lanes(); ++lane)
            if (!(std::fabs(at(s1, lane)) <= kDivergenceLimit) || !(std::fabs(at(s2, lane)) <= kDivergenceLimit) ||
                !(std::fabs(at(s3, lane)) <= kDivergenceLimit) || !(std::fabs(at(s4, lane)) <= kDivergenceLimit))
                return true;
        return false;
    }

private:
    static constexpr int lanes() noexcept {
        if constexpr (std::is_same_v<V, float>)
            return 1;
        else
            return V::kLanes;
    }
    static float at(V v, int lane) noexcept {
        if constexpr (std::is_same_v<V, float>)
            return (static_cast<void>(lane), v);
        else
            return v[lane];
    }

    static V stage(V in, V& s, V gain) noexcept {
        const V v = (in - s) * gain;
        const V y = s + v;
        s = y + v;
        return y;
    }

    V subStep(V r, const XPanderWeights& w) noexcept {
        const V g(G);
        const V S = ((g * s1 + s2) * g + s3) * g + s4;
        const V u = r - V(k * (1.0f - G)) * S;
        const V x = xpanderSaturate<D>(u) * V(l);
        const V y1 = stage(x, s1, g);
        const V y2 = stage(y1, s2, g);
        const V y3 = stage(y2, s3, g);
        const V y4 = stage(y3, s4, g);
        return V(w.c[0]) * x + V(w.c[1]) * y1 + V(w.c[2]) * y2 + V(w.c[3]) * y3 + V(w.c[4]) * y4;
    }
};

} // namespace Halvern::Dsp
