#pragma once
// Table interpolators of the single-cycle oscillator: none, linear, four-point cubic and
// six-point fifth-order (second-order osculating). All arithmetic is single precision; table
// indices are wrapped with the power-of-two mask, so a read needs no bounds checks.
//
// A position p splits into i = truncate(float(p)) and t = float(p) - i; y_j = y[(i + j) & mask].
// Positions must not be negative (the voices keep them in [0, 2.5 x size)).
//
// `read` interpolates one position; `readLanes` four or eight at once, one per vector lane, with
// the same operations per lane (so the same values as four or eight `read`s).
//
// Threading: pure functions, any thread.

#include <cstdint>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/TableTaps.h"
#include "dsp/core/kernels/WideTableTaps.h"

namespace Dvk::Osc::SingleCycleInterpolation {

enum Mode : int32_t { kNone = 0, kLinear = 1, kCubic = 2, kSixPoint = 3, kNumModes = 4 };

// The taps a mode reads: kTaps<M> consecutive samples from i + kFirstTap<M>.
template <int32_t M>
constexpr int32_t kTaps = M == kNone ? 1 : M == kLinear ? 2 : M == kCubic ? 4 : 6;
template <int32_t M>
constexpr int32_t kFirstTap = M == kCubic ? -1 : M == kSixPoint ? -2 : 0;

// The interpolation of mode M from its taps (y[0] is the sample at i + kFirstTap<M>) at fraction
// t; T is float or a vector of floats (taken and given by reference: an eight-wide vector crosses
// no call by value, see WideFloatLanes.h).
template <int32_t M, typename T>
[[gnu::always_inline]] inline void combineInto(const T (&y)[kTaps<M>], const T& t, T& out) noexcept {
    if constexpr (M == kNone) {
        (void)t;
        out = y[0];
    } else if constexpr (M == kLinear) {
        const T y0 = y[0];
        out = y0 + t * (y[1] - y0);
    } else if constexpr (M == kCubic) {
        // The four-point cubic through y0 and y1 whose slope at each sample is y1 - y_-1, twice
        // the central difference: a0 = y2 - y1 - y_-1 + y0, a1 = y_-1 - y0 - a0, a2 = y1 - y_-1.
        // It overshoots between the samples of a steep wave, and its images fold back into the
        // audio band (some 54 dB under the fundamental of a bright saw at C7); that is this
        // mode's sound, the six-point mode 3 is the clean one.
        const T ym1 = y[0], y0 = y[1], y1 = y[2], y2 = y[3];
        const T a0 = y2 - y1 - ym1 + y0;
        const T a1 = ym1 - y0 - a0;
        const T a2 = y1 - ym1;
        out = ((a0 * t + a1) * t + a2) * t + y0;
    } else {
        static_assert(M == kSixPoint, "interpolation mode 0..3");
        const T ym2 = y[0], ym1 = y[1], y0 = y[2], y1 = y[3], y2 = y[4], y3 = y[5];
        const T c1 = 2.0f * (ym2 - y2) + 16.0f * (y1 - ym1);
        const T c2 = -ym2 + 16.0f * ym1 - 30.0f * y0 + 16.0f * y1 - y2;
        const T c3 = -9.0f * ym2 + 39.0f * ym1 - 70.0f * y0 + 66.0f * y1 - 33.0f * y2 + 7.0f * y3;
        const T c4 = 13.0f * ym2 - 64.0f * ym1 + 126.0f * y0 - 124.0f * y1 + 61.0f * y2 - 12.0f * y3;
        const T c5 = -5.0f * ym2 + 25.0f * ym1 - 50.0f * y0 + 50.0f * y1 - 25.0f * y2 + 5.0f * y3;
        out = y0 + t * (c1 + t * (c2 + t * (c3 + t * (c4 + t * c5)))) / 24.0f;
    }
}

// The same, returning the value (float and four-wide vectors).
template <int32_t M, typename T>
inline T combine(const T (&y)[kTaps<M>], T t) noexcept {
    T out;
    combineInto<M>(y, t, out);
    return out;
}

template <int32_t M>
inline float read(const float* y, uint32_t mask, double position) noexcept {
    const float p = static_cast<float>(position);
    const int32_t i = static_cast<int32_t>(p);
    const float t = p - static_cast<float>(i);
    float taps[kTaps<M>];
    for (int32_t k = 0; k < kTaps<M>; ++k)
        taps[k] = y[static_cast<uint32_t>(i + kFirstTap<M> + k) & mask];
    return combine<M>(taps, t);
}

// Four (FloatLanes) or eight (WideFloatLanes, in code compiled for AVX) positions already in
// single precision (not negative, below 2^31).
template <int32_t M, class F>
[[gnu::always_inline]] inline void readLanes(const float* y, uint32_t mask, const F& p, F& out) noexcept {
    using Int = typename Halvern::Dsp::LanesOf<F>::Mask;
    const Int i = __builtin_convertvector(p, Int);
    const F t = p - __builtin_convertvector(i, F);
    F taps[kTaps<M>];
    Halvern::Dsp::readTableTaps<kFirstTap<M>, kTaps<M>>(y, static_cast<int32_t>(mask), i, taps);
    combineInto<M>(taps, t, out);
}

// The same, with the mode chosen at run time (outside the render loops).
inline float read(int32_t mode, const float* y, uint32_t mask, double position) noexcept {
    switch (mode) {
    case kNone: return read<kNone>(y, mask, position);
    case kLinear: return read<kLinear>(y, mask, position);
    case kCubic: return read<kCubic>(y, mask, position);
    default: return read<kSixPoint>(y, mask, position);
    }
}

} // namespace Dvk::Osc::SingleCycleInterpolation
