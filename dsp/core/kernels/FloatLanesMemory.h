#pragma once
// Halvern::Dsp: moving FloatLanes to and from sample buffers. loadLanes / storeLanes read and
// write four consecutive floats at any alignment; loadPairLanes / loadPairsLanes read a float's
// pair of neighbours (one, or four places at once); transposeLanes turns a 4 x 4 block, so that
// four lanes' buffers (one row each, four samples) become four vectors of one sample each
// (lane l in element l), and back. Whole-vector moves in place of sixteen element
// inserts and extracts when four notes run side by side in one vector.
//
// Threading: plain functions on values.

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/core/kernels/FloatLanes.h"

namespace Halvern::Dsp {

[[gnu::always_inline]] inline FloatLanes loadLanes(const float* from) noexcept {
    FloatLanes v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void storeLanes(float* to, FloatLanes v) noexcept {
    std::memcpy(to, &v, sizeof v);
}

// (p[0], p[1], 0, 0), read as one 8-byte value where the processor can (copied into a double,
// not read through a double pointer: the floats may lie at any 4-byte place).
[[gnu::always_inline]] inline FloatLanes loadPairLanes(const float* p) noexcept {
#if defined(__SSE2__)
    double pair = 0.0;
    std::memcpy(&pair, p, sizeof pair);
    return reinterpret_cast<FloatLanes>(_mm_castpd_ps(_mm_set_sd(pair)));
#else
    return FloatLanes{p[0], p[1], 0.0f, 0.0f};
#endif
}

// The pairs (p[0], p[1]) of four places, as the vectors of their first and second values (a
// table's neighbours for four interpolating reads).
[[gnu::always_inline]] inline void loadPairsLanes(const float* p0, const float* p1, const float* p2, const float* p3,
                                                  FloatLanes& first, FloatLanes& second) noexcept {
    const FloatLanes low = __builtin_shufflevector(loadPairLanes(p0), loadPairLanes(p1), 0, 4, 1, 5);
    const FloatLanes high = __builtin_shufflevector(loadPairLanes(p2), loadPairLanes(p3), 0, 4, 1, 5);
    first = __builtin_shufflevector(low, high, 0, 1, 4, 5);
    second = __builtin_shufflevector(low, high, 2, 3, 6, 7);
}

// out[c][r] = in[r][c].
[[gnu::always_inline]] inline void transposeLanes(const FloatLanes* in, FloatLanes* out) noexcept {
    const FloatLanes t0 = __builtin_shufflevector(in[0], in[1], 0, 4, 1, 5);
    const FloatLanes t1 = __builtin_shufflevector(in[0], in[1], 2, 6, 3, 7);
    const FloatLanes t2 = __builtin_shufflevector(in[2], in[3], 0, 4, 1, 5);
    const FloatLanes t3 = __builtin_shufflevector(in[2], in[3], 2, 6, 3, 7);
    out[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    out[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    out[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    out[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

} // namespace Halvern::Dsp
