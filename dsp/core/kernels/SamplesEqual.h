#pragma once
// Halvern::Dsp::samplesEqual: whether two buffers hold equal samples (float ==, as std::equal
// compares them: -0 equals +0, a NaN equals nothing), four samples to a comparison and one
// sign-bit gather per vector instead of a compare and branch per sample.
//
// Threading: plain function on caller-owned buffers; real-time safe.

#include <cstdint>

#include "dsp/core/kernels/FloatLanesMemory.h"
#include "dsp/core/kernels/LaneMask.h"

namespace Halvern::Dsp {

inline bool samplesEqual(const float* a, const float* b, int32_t n) noexcept {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        if (anyLane(loadLanes(a + i) != loadLanes(b + i)))
            return false;
    for (; i < n; ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

} // namespace Halvern::Dsp
