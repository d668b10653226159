#pragma once
// Halvern::Dsp::fastSinPi: sin(pi w / 2) from a short polynomial, for crossfades and pan laws
// where a few 1e-4 of error do not matter.
//
// A folding evaluator over a core that is valid on 0..1: a negative w gives -S(-w), w above 2
// gives -S(w - 2), w between 1 and 2 gives S(2 - w), so the result follows the sine over
// -4..4. The default core is 0.5 w (3.1415927 - w^2 (1.2831855 - 0.14159274 w^2)) in single
// precision: 0 at 0, 1 at 1, within about 0.0004 of the sine. Other cores plug in through
// `fastSinPiWith`.
//
// Threading: pure functions.

#include <cmath>

namespace Halvern::Dsp {

// The default core: the polynomial on 0..1.
struct SinPiPolynomialCore {
    static constexpr float evaluate(float w) noexcept {
        const float w2 = w * w;
        return 0.5f * w * (3.1415927f - w2 * (1.2831855f - 0.14159274f * w2));
    }
};

template <typename Core>
inline float fastSinPiWith(float w) noexcept {
    if (!std::isfinite(w))
        return 0.0f;
    if (std::fabs(w) > 4.0f)
        w = std::fmod(w, 4.0f);  // one period of the sine
    if (w < 0.0f)
        return -fastSinPiWith<Core>(-w);
    if (w > 2.0f)
        return -fastSinPiWith<Core>(w - 2.0f);
    if (w > 1.0f)
        w = 2.0f - w;
    return Core::evaluate(w);
}

inline float fastSinPi(float w) noexcept { return fastSinPiWith<SinPiPolynomialCore>(w); }

// The cubic core y (3 - y^2) / 2: exact at 0 and 1 with zero slope at 1, coarser than the
// default (about 0.02 off at 0.5) and cheaper; the two-pole filters' cosine.
struct CubicSineCore {
    static constexpr float evaluate(float y) noexcept { return y * (3.0f - y * y) * 0.5f; }
};

inline float cubicSineCore(float y) noexcept { return CubicSineCore::evaluate(y); }

} // namespace Halvern::Dsp
