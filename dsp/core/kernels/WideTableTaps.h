#pragma once
// Halvern::Dsp::readTableTaps for eight read positions (WideFloatLanes), the wide twin of
// TableTaps.h's four-position form, and anyLane for a wide comparison mask.
//
// Tap k of position s is x[(i[s] + First + k) & mask], as in the four-position form and with the
// same values: when every position's taps lie inside the table without wrapping, each position's
// taps are one unaligned four-float load (two for more than four taps) and sampleLanes turns the eight rows into the tap
// vectors; otherwise every tap is read on its own through the mask.
//
// Only for code compiled for AVX (ZORV_WIDE_LANES_TARGET) that runs where wideLanesAvailable().
//
// Threading: pure functions, any thread.

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dsp/core/kernels/TableTaps.h"
#include "dsp/core/kernels/WideFloatLanes.h"

namespace Halvern::Dsp {

// True when any lane of a wide comparison's mask is set: the eight sign bits in one gather where
// the processor is x86 (the form is compiled for AVX and not forced inline, as a forced-inline
// helper without the target could not take it in: the wide kernels inline it), else the two
// halves' answers.
#if defined(__x86_64__) || defined(__i386__)
ZORV_WIDE_LANES_TARGET inline bool anyLane(const WideIntLanes& mask) noexcept {
    __m256 bits;
    std::memcpy(&bits, &mask, sizeof bits);
    return _mm256_movemask_ps(bits) != 0;
}
#else
[[gnu::always_inline]] inline bool anyLane(const WideIntLanes& mask) noexcept {
    const IntLanes low = __builtin_shufflevector(mask, mask, 0, 1, 2, 3);
    const IntLanes high = __builtin_shufflevector(mask, mask, 4, 5, 6, 7);
    return anyLane(low) || anyLane(high);
}
#endif

// taps[k] lane s = x[(i[s] + First + k) & mask], k = 0 .. Count - 1 (Count 1 .. 8); `mask` is the
// table size less one, the indices are not negative.
template <int First, int Count>
[[gnu::always_inline]] inline void readTableTaps(const float* x, int32_t mask, const WideIntLanes& i,
                                                 WideFloatLanes (&taps)[Count]) noexcept {
    static_assert(Count >= 1 && Count <= 8, "one to eight taps");
    constexpr int kGroups = (Count + 3) / 4;
    // The index arithmetic on the two halves (AVX alone has no eight-wide integer operations).
    const IntLanes lo[2] = {__builtin_shufflevector(i, i, 0, 1, 2, 3) + First,
                            __builtin_shufflevector(i, i, 4, 5, 6, 7) + First};
    const IntLanes masks{mask, mask, mask, mask};
    constexpr int kLast = 4 * kGroups - 1;
    const IntLanes outside = (lo[0] < 0) | (lo[0] + kLast > masks) | (lo[1] < 0) | (lo[1] + kLast > masks);
    if (!anyLane(outside)) {
        for (int g = 0; g < kGroups; ++g) {
            FloatLanes rows[8];
#pragma GCC unroll 8
            for (int s = 0; s < 8; ++s)
                rows[s] = loadLanesUnaligned(x + lo[s / 4][s % 4] + 4 * g);
            WideFloatLanes columns[4];
            sampleLanes(rows, columns);
            for (int k = 0; k < 4 && 4 * g + k < Count; ++k)
                taps[4 * g + k] = columns[k];
        }
        return;
    }
    for (int k = 0; k < Count; ++k) {
        const IntLanes a = (lo[0] + k) & masks;
        const IntLanes b = (lo[1] + k) & masks;
        taps[k] = WideFloatLanes{x[a[0]], x[a[1]], x[a[2]], x[a[3]], x[b[0]], x[b[1]], x[b[2]], x[b[3]]};
    }
}

} // namespace Halvern::Dsp
