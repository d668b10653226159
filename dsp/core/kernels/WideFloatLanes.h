#pragma once
// Halvern::Dsp::WideFloatLanes: eight single-precision lanes in one 32-byte vector (the AVX
// registers), the wide twin of FloatLanes, with WideIntLanes (a comparison's mask), LanesOf<F>
// (a lane vector's count and mask type, for code written once for both widths) and the moves
// between lanes' sample buffers and sample vectors (sampleLanes / rowLanes: four samples of each
// lane's buffer as four vectors of one sample each, and back).
//
// Code on wide vectors runs inside functions compiled for AVX (ZORV_WIDE_LANES_TARGET; the
// forced-inline helpers it calls take that target from it) and only where wideLanesAvailable()
// says the processor and the system have AVX (hasAvx(), ProcessorFeatures.h: decided once, and
// off for the whole process with ZORV_WIDE_KERNELS=0). Elsewhere the
// four-lane forms run, with the same operations per lane (AVX alone, no fused multiply-add: each
// lane rounds as the four-lane and the scalar code do).
//
// Threading: plain values; wideLanesAvailable reads a value worked out once (hasAvx()).

#include <cstdint>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/FloatLanesMemory.h"
#include "dsp/core/kernels/LaneMask.h"

#if defined(__x86_64__) || defined(__i386__)
#define ZORV_WIDE_LANES_TARGET __attribute__((target("avx")))
#else
#define ZORV_WIDE_LANES_TARGET
#endif

namespace Halvern::Dsp {

typedef float WideFloatLanes __attribute__((vector_size(32)));
typedef int32_t WideIntLanes __attribute__((vector_size(32)));

// True where the wide kernels may run (an x86 processor with AVX that the system saves).
bool wideLanesAvailable() noexcept;

template <class F>
struct LanesOf;

template <>
struct LanesOf<FloatLanes> {
    static constexpr int kCount = 4;
    using Mask = IntLanes;
};

template <>
struct LanesOf<WideFloatLanes> {
    static constexpr int kCount = 8;
    using Mask = WideIntLanes;
};

// samples[s][l] = rows[l][s] for four samples s: each lane's four samples (rows[l], one per
// lane) as four vectors of one sample each.
[[gnu::always_inline]] inline void sampleLanes(const FloatLanes* rows, FloatLanes* samples) noexcept {
    transposeLanes(rows, samples);
}

// The wide form: lanes 0-3 and 4-7 each a 4 x 4 turn, done side by side in the two halves of
// the vectors (rows l and l + 4 share a vector; the shuffles stay within each half).
[[gnu::always_inline]] inline void sampleLanes(const FloatLanes* rows, WideFloatLanes* samples) noexcept {
    WideFloatLanes r[4];
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l)
        r[l] = __builtin_shufflevector(rows[l], rows[l + 4], 0, 1, 2, 3, 4, 5, 6, 7);
    const WideFloatLanes t0 = __builtin_shufflevector(r[0], r[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const WideFloatLanes t1 = __builtin_shufflevector(r[0], r[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const WideFloatLanes t2 = __builtin_shufflevector(r[2], r[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const WideFloatLanes t3 = __builtin_shufflevector(r[2], r[3], 2, 10, 3, 11, 6, 14, 7, 15);
    samples[0] = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
    samples[1] = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
    samples[2] = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    samples[3] = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
}

// rows[l][s] = samples[s][l]: four sample vectors back into each lane's four samples.
[[gnu::always_inline]] inline void rowLanes(const FloatLanes* samples, FloatLanes* rows) noexcept {
    transposeLanes(samples, rows);
}

[[gnu::always_inline]] inline void rowLanes(const WideFloatLanes* samples, FloatLanes* rows) noexcept {
    const WideFloatLanes t0 = __builtin_shufflevector(samples[0], samples[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const WideFloatLanes t1 = __builtin_shufflevector(samples[0], samples[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const WideFloatLanes t2 = __builtin_shufflevector(samples[2], samples[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const WideFloatLanes t3 = __builtin_shufflevector(samples[2], samples[3], 2, 10, 3, 11, 6, 14, 7, 15);
    const WideFloatLanes r[4] = {__builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13),
                                 __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15),
                                 __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13),
                                 __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15)};
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) {
        rows[l] = __builtin_shufflevector(r[l], r[l], 0, 1, 2, 3);
        rows[l + 4] = __builtin_shufflevector(r[l], r[l], 4, 5, 6, 7);
    }
}

} // namespace Halvern::Dsp
