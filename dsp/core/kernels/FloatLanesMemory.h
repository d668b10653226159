#pragma once
// Halvern::Dsp: moving FloatLanes to and from sample buffers. loadLanes / storeLanes read and
// write four consecutive floats at any alignment; transposeLanes turns a 4 x 4 block, so that
// four lanes' buffers (one row each, four samples) become four vectors of one sample each
// (lane l in element l), and back. Whole-vector moves in place of sixteen element
// inserts and extracts when four notes run side by side in one vector.
//
// Threading: plain functions on values.

#include <cstring>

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
