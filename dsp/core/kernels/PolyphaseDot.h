#pragma once
// Halvern::Dsp::BandLimited::dotMono / dotStereo: one polyphase read's sum (BandLimitedRead.h).
// The row of coefficients for the read's fraction is dotted with `length` frames (a multiple of
// 4).
//
// The order of every operation is fixed here, so that the four-lane forms below and the
// eight-lane forms (PolyphaseRunWide.cpp, for AVX, with no fused multiply-add) give the same
// values to the bit: a mono read keeps the products of taps 8i .. 8i + 3 and 8i + 4 .. 8i + 7 in
// two partial sums; a stereo read (frames interleaved left, right) keeps the products of taps
// 8i + 2g and 8i + 2g + 1 in partial sum g (0 .. 3, both channels side by side), and adds them as
// (0 + 2) + (1 + 3).
//
// Threading: pure functions, any thread.

#include <cstdint>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/FloatLanesMemory.h"

namespace Halvern::Dsp::BandLimited {

// Row a against x[0 .. length - 1].
[[gnu::always_inline]] inline float dotMono(const float* a, const float* x, int32_t length) noexcept {
    FloatLanes s0 = {}, s1 = {};
    int32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        s0 += loadLanes(a + i) * loadLanes(x + i);
        s1 += loadLanes(a + i + 4) * loadLanes(x + i + 4);
    }
    if (i < length) // the last four taps
        s0 += loadLanes(a + i) * loadLanes(x + i);
    const FloatLanes s = s0 + s1;
    return (s[0] + s[2]) + (s[1] + s[3]);
}

// Row a against the interleaved frames x[0 .. 2 x length - 1].
[[gnu::always_inline]] inline void dotStereo(const float* a, const float* x, int32_t length, float& left,
                                             float& right) noexcept {
    FloatLanes s[4] = {};
    for (int32_t i = 0; i < length; i += 8) {
        // Taps i .. i + 7, or only i .. i + 3 at the end.
        const int groups = i + 8 <= length ? 4 : 2;
        const FloatLanes a0 = loadLanes(a + i), a1 = groups == 4 ? loadLanes(a + i + 4) : FloatLanes{};
        const FloatLanes c[4] = {
            __builtin_shufflevector(a0, a0, 0, 0, 1, 1), __builtin_shufflevector(a0, a0, 2, 2, 3, 3),
            __builtin_shufflevector(a1, a1, 0, 0, 1, 1), __builtin_shufflevector(a1, a1, 2, 2, 3, 3)};
        for (int g = 0; g < groups; ++g)
            s[g] += c[g] * loadLanes(x + 2 * i + 4 * g);
    }
    const FloatLanes t = (s[0] + s[2]) + (s[1] + s[3]);
    left = t[0] + t[2];
    right = t[1] + t[3];
}

} // namespace Halvern::Dsp::BandLimited
