#pragma once
// Halvern::Dsp::readTableTaps: the taps of a power-of-two table that an interpolator needs, for
// four read positions at once, one vector per tap with the four positions in its lanes (the
// layout a four-wide interpolation wants).
//
// Tap k of position s is x[(i[s] + First + k) & mask]. When every position's taps lie inside the
// table without wrapping, each position's taps are one unaligned four-float load (two for more
// than four taps) and a 4 x 4 transpose turns those rows into the tap vectors; otherwise every
// tap is read on its own through the mask. Both ways give the same values.
//
// Threading: pure functions, any thread.

#include <cstdint>
#include <cstring>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/LaneMask.h"

namespace Halvern::Dsp {

// Rows a, b, c, d become columns: a = (a0, b0, c0, d0), b = (a1, b1, c1, d1) and so on.
inline void transposeLanes(FloatLanes& a, FloatLanes& b, FloatLanes& c, FloatLanes& d) noexcept {
    const FloatLanes ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const FloatLanes ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const FloatLanes cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const FloatLanes cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
    b = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
    c = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
    d = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}

// Four floats from any address.
inline FloatLanes loadLanesUnaligned(const float* p) noexcept {
    FloatLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// taps[k] lane s = x[(i[s] + First + k) & mask], k = 0 .. Count - 1 (Count 1 .. 8); `mask` is the
// table size less one, the indices are not negative.
template <int First, int Count>
inline void readTableTaps(const float* x, int32_t mask, IntLanes i, FloatLanes (&taps)[Count]) noexcept {
    static_assert(Count >= 1 && Count <= 8, "one to eight taps");
    constexpr int kGroups = (Count + 3) / 4;
    const IntLanes lo = i + First;
    const IntLanes hi = i + (First + 4 * kGroups - 1);
    const IntLanes masks{mask, mask, mask, mask};
    const IntLanes outside = (lo < 0) | (hi > masks);
    if (!anyLane(outside)) {
        for (int g = 0; g < kGroups; ++g) {
            FloatLanes r0 = loadLanesUnaligned(x + lo[0] + 4 * g);
            FloatLanes r1 = loadLanesUnaligned(x + lo[1] + 4 * g);
            FloatLanes r2 = loadLanesUnaligned(x + lo[2] + 4 * g);
            FloatLanes r3 = loadLanesUnaligned(x + lo[3] + 4 * g);
            transposeLanes(r0, r1, r2, r3);
            const FloatLanes columns[4] = {r0, r1, r2, r3};
            for (int k = 0; k < 4 && 4 * g + k < Count; ++k)
                taps[4 * g + k] = columns[k];
        }
        return;
    }
    for (int k = 0; k < Count; ++k) {
        const IntLanes at = (lo + k) & masks;
        taps[k] = FloatLanes{x[at[0]], x[at[1]], x[at[2]], x[at[3]]};
    }
}

} // namespace Halvern::Dsp
