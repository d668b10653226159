#pragma once
// Halvern::Dsp saturators of the twelve-mode mixing filter's feedback path (and the Garrow
// drive's curve), over a float or a VSimd of floats, evaluated in exactly these nested forms so
// that every variant computes the same bits on every build:
//
//   xpanderT7(u)   = u (u^6 + 378 u^4 + 17325 u^2 + 135135) / (28 u^6 + 3150 u^4 + 62370 u^2 + 135135)
//                    the [7/6] Pade form of tanh: monotonic, slightly above 1 from |u| ~ 4.9 and
//                    growing about u / 28 for large u.
//   xpanderP(u)    = u ((u^2 + 70) u^2 + 600) / (((u^2 / 24 + 11) u^2 + 270) u^2 + 600)
//                    close to tanh up to |u| ~ 2, peaks at 1.0 near |u| = 4.64 and falls back
//                    towards 0 (about 24 / u).
//   xpanderFold(u) = (|b| - 2) b with b = (|a| - 2) a, a = 2/7 u: slope 8/7 at 0, 1 at |u| = 3.5,
//                    0 at |u| = 7 and unbounded (quartic) beyond; the filter voice guards it.
//
// All three are odd: sat(-u) = -sat(u).
//
// Threading: pure functions.

#include "dsp/core/kernels/VSimd.h"

namespace Halvern::Dsp {

template <typename T>
inline T xpanderT7(T u) noexcept {
    const T u2 = u * u;
    const T numerator = ((u2 + T(378.0f)) * u2 + T(17325.0f)) * u2 + T(135135.0f);
    const T denominator = ((T(28.0f) * u2 + T(3150.0f)) * u2 + T(62370.0f)) * u2 + T(135135.0f);
    return numerator * u / denominator;
}

template <typename T>
inline T xpanderP(T u) noexcept {
    const T u2 = u * u;
    const T numerator = u * ((u2 + T(70.0f)) * u2 + T(600.0f));
    const T denominator = ((u2 * T(0.041666668f) + T(11.0f)) * u2 + T(270.0f)) * u2 + T(600.0f);
    return numerator / denominator;
}

template <typename T>
inline T xpanderFold(T u) noexcept {
    const T a = T(0.2857143f) * u;
    const T b = (vabs(a) - T(2.0f)) * a;
    return (vabs(b) - T(2.0f)) * b;
}

// The saturator of distortion model D: 0 = T7, 1 = P, any other = fold.
template <int D, typename T>
inline T xpanderSaturate(T u) noexcept {
    if constexpr (D == 0)
        return xpanderT7(u);
    else if constexpr (D == 1)
        return xpanderP(u);
    else
        return xpanderFold(u);
}

} // namespace Halvern::Dsp
