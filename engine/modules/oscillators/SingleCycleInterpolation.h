#pragma once
// Table interpolators of the single-cycle oscillator: none, linear, four-point cubic and
// six-point fifth-order (second-order osculating). All arithmetic is single precision; table
// indices are wrapped with the power-of-two mask, so a read needs no bounds checks.
//
// A position p splits into i = truncate(float(p)) and t = float(p) - i; y_j = y[(i + j) & mask].
// Positions must not be negative (the voices keep them in [0, 2.5 x size)).
//
// Threading: pure functions, any thread.

#include <cstdint>

namespace Dvk::Osc::SingleCycleInterpolation {

enum Mode : int32_t { kNone = 0, kLinear = 1, kCubic = 2, kSixPoint = 3, kNumModes = 4 };

template <int32_t M>
inline float read(const float* y, uint32_t mask, double position) noexcept {
    const float p = static_cast<float>(position);
    const int32_t i = static_cast<int32_t>(p);
    const float t = p - static_cast<float>(i);
    const auto at = [y, mask, i](int32_t j) noexcept { return y[static_cast<uint32_t>(i + j) & mask]; };
    if constexpr (M == kNone) {
        (void)t;
        return at(0);
    } else if constexpr (M == kLinear) {
        const float y0 = at(0);
        return y0 + t * (at(1) - y0);
    } else if constexpr (M == kCubic) {
        const float ym1 = at(-1), y0 = at(0), y1 = at(1), y2 = at(2);
        const float a0 = y2 - y1 - ym1 + y0;
        const float a1 = ym1 - y0 - a0;
        const float a2 = y1 - ym1;
        return ((a0 * t + a1) * t + a2) * t + y0;
    } else {
        static_assert(M == kSixPoint, "interpolation mode 0..3");
        const float ym2 = at(-2), ym1 = at(-1), y0 = at(0), y1 = at(1), y2 = at(2), y3 = at(3);
        const float c1 = 2.0f * (ym2 - y2) + 16.0f * (y1 - ym1);
        const float c2 = -ym2 + 16.0f * ym1 - 30.0f * y0 + 16.0f * y1 - y2;
        const float c3 = -9.0f * ym2 + 39.0f * ym1 - 70.0f * y0 + 66.0f * y1 - 33.0f * y2 + 7.0f * y3;
        const float c4 = 13.0f * ym2 - 64.0f * ym1 + 126.0f * y0 - 124.0f * y1 + 61.0f * y2 - 12.0f * y3;
        const float c5 = -5.0f * ym2 + 25.0f * ym1 - 50.0f * y0 + 50.0f * y1 - 25.0f * y2 + 5.0f * y3;
        return y0 + t * (c1 + t * (c2 + t * (c3 + t * (c4 + t * c5)))) / 24.0f;
    }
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
