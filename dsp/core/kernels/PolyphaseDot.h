#pragma once
// Halvern::Dsp::BandLimited::dotMono / dotStereo: one polyphase read's sums (BandLimitedRead.h).
// Two rows of coefficients a and b (the phases around the read's fraction) are each dotted with
// `length` frames (a multiple of 4) and the two sums blended as a + (b - a) x w.
//
// The order of every operation is fixed here, so that the four-lane forms below and the
// eight-lane forms (PolyphaseRun.cpp, for AVX, with no fused multiply-add) give the same values to
// the bit: a mono read keeps each row's products of taps 8i .. 8i + 3 and 8i + 4 .. 8i + 7 in two
// partial sums; a stereo read (frames interleaved left, right) keeps each row's products of taps
// 8i + 2g and 8i + 2g + 1 in partial sum g (0 .. 3, both channels side by side), and adds them as
// (0 + 2) + (1 + 3).
//
// Threading: pure functions, any thread.

#include <cstdint>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/FloatLanesMemory.h"

namespace Halvern::Dsp::BandLimited {

// Rows a and b against x[0 .. length - 1], blended at w.
[[gnu::always_inline]] inline float dotMono(const float* a, const float* b, const float* x, int32_t length,
                                            float w) noexcept {
    FloatLanes sa0 = {}, sa1 = {}, sb0 = {}, sb1 = {};
    int32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const FloatLanes x0 = loadLanes(x + i), x1 = loadLanes(x + i + 4);
        sa0 += loadLanes(a + i) * x0;
        sa1 += loadLanes(a + i + 4) * x1;
        sb0 += loadLanes(b + i) * x0;
        sb1 += loadLanes(b + i + 4) * x1;
    }
    if (i < length) { // the last four taps
        const FloatLanes x0 = loadLanes(x + i);
        sa0 += loadLanes(a + i) * x0;
        sb0 += loadLanes(b + i) * x0;
    }
    const FloatLanes wl = {w, w, w, w};
    const FloatLanes sa = sa0 + sa1;
    const FloatLanes s = sa + (sb0 + sb1 - sa) * wl;
    return (s[0] + s[2]) + (s[1] + s[3]);
}

// Rows a and b against the interleaved frames x[0 .. 2 x length - 1], blended at w.
[[gnu::always_inline]] inline void dotStereo(const float* a, const float* b, const float* x, int32_t length, float w,
                                             float& left, float& right) noexcept {
    FloatLanes sa[4] = {}, sb[4] = {};
    for (int32_t i = 0; i < length; i += 8) {
        // Taps i .. i + 7, or only i .. i + 3 at the end.
        const int groups = i + 8 <= length ? 4 : 2;
        const FloatLanes a0 = loadLanes(a + i), a1 = groups == 4 ? loadLanes(a + i + 4) : FloatLanes{};
        const FloatLanes b0 = loadLanes(b + i), b1 = groups == 4 ? loadLanes(b + i + 4) : FloatLanes{};
        const FloatLanes ca[4] = {
            __builtin_shufflevector(a0, a0, 0, 0, 1, 1), __builtin_shufflevector(a0, a0, 2, 2, 3, 3),
            __builtin_shufflevector(a1, a1, 0, 0, 1, 1), __builtin_shufflevector(a1, a1, 2, 2, 3, 3)};
        const FloatLanes cb[4] = {
            __builtin_shufflevector(b0, b0, 0, 0, 1, 1), __builtin_shufflevector(b0, b0, 2, 2, 3, 3),
            __builtin_shufflevector(b1, b1, 0, 0, 1, 1), __builtin_shufflevector(b1, b1, 2, 2, 3, 3)};
        for (int g = 0; g < groups; ++g) {
            const FloatLanes xg = loadLanes(x + 2 * i + 4 * g);
            sa[g] += ca[g] * xg;
            sb[g] += cb[g] * xg;
        }
    }
    const FloatLanes wl = {w, w, w, w};
    const FloatLanes ta = (sa[0] + sa[2]) + (sa[1] + sa[3]);
    const FloatLanes tb = (sb[0] + sb[2]) + (sb[1] + sb[3]);
    const FloatLanes s = ta + (tb - ta) * wl;
    left = s[0] + s[2];
    right = s[1] + s[3];
}

} // namespace Halvern::Dsp::BandLimited
