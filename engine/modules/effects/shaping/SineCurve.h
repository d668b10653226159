#pragma once
// Dvk::Fx sine shaper curve: W(y) ~ sin(pi y / 2), from a fourth-order polynomial behind an
// argument fold; no library sine on the audio path.
//
//   core P(t) = 1 - t^2 (1.2146018 - 0.21460181 t^2) on 0..1 ~ cos(pi t / 2) (P(0) = 1,
//     P(1) = 5.96e-8);
//   even fold E(t): |t|, reduced modulo 4 (one period), then -E(t - 2) above 2, -P(2 - t) above
//     1 (through fastSinPiWith with the core, which answers the core on 0..1), else P(t);
//   W(y) = E(y - 1): odd, W(1) = 1, W(-1) = -1, W(0) = 0 up to rounding, within 0.0028 of the
//     sine.
// The fold reduces large arguments in one step (modulo 4) and answers 0 for infinite and
// not-a-number arguments, so its time is bounded for every input.
//
// Threading: pure functions.

#include <cmath>
#include <cstdint>

#include "dsp/core/kernels/FastSin.h"

namespace Dvk::Fx {

struct SineShaperCosineCore {
    static constexpr float evaluate(float t) noexcept {
        const float t2 = t * t;
        return 1.0f - t2 * (1.2146018f + (-0.21460181f) * t2);
    }
};

inline float sineShaperEvenFold(float t) noexcept {
    if (!std::isfinite(t))
        return 0.0f;
    t = std::fabs(t);
    // t modulo 4, exactly: below 2^24 through the whole number of periods (t / 4 and the
    // product are exact; t itself below 4), above it through fmod (an integer would not hold t).
    const float r = t < 16777216.0f ? t - 4.0f * static_cast<float>(static_cast<int32_t>(t * 0.25f)) : std::fmod(t, 4.0f);
    // The fold without branches (an audio signal crosses its points at random): above 2 the
    // negated fold of r - 2, above 1 the negated core at 2 - u, else the core. Every step is exact,
    // so the values are those of the stepwise definition.
    const float upper = r >= 2.0f ? 1.0f : 0.0f;
    const float u = r - 2.0f * upper;
    const float falling = u > 1.0f ? 1.0f : 0.0f;
    const float w = u + falling * (2.0f - 2.0f * u);
    const float sign = 1.0f - 2.0f * (upper + falling - 2.0f * upper * falling);
    return sign * Halvern::Dsp::fastSinPiWith<SineShaperCosineCore>(w);
}

inline float sineShaperCurve(float y) noexcept {
    return sineShaperEvenFold(y - 1.0f);
}

} // namespace Dvk::Fx
