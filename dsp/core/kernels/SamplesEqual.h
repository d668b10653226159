#pragma once
// Halvern::Dsp::samplesEqual: whether two buffers hold equal samples (float ==, as std::equal
// compares them: -0 equals +0, a NaN equals nothing), four samples to a comparison and one
// sign-bit gather per sixteen samples (the four comparisons' masks or-ed) instead of a compare
// and branch per sample. Equal buffers (the usual case of its callers: a centred voice's two
// channels) are read to the end, so the loop's own count and test are paid once per sixteen.
//
// Threading: plain function on caller-owned buffers; real-time safe.

#include <cstdint>

#include "dsp/core/kernels/FloatLanesMemory.h"
#include "dsp/core/kernels/LaneMask.h"

namespace Halvern::Dsp {

inline bool samplesEqual(const float* a, const float* b, int32_t n) noexcept {
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const IntLanes d0 = loadLanes(a + i) != loadLanes(b + i);
        const IntLanes d1 = loadLanes(a + i + 4) != loadLanes(b + i + 4);
        const IntLanes d2 = loadLanes(a + i + 8) != loadLanes(b + i + 8);
        const IntLanes d3 = loadLanes(a + i + 12) != loadLanes(b + i + 12);
        if (anyLane((d0 | d1) | (d2 | d3)))
            return false;
    }
    for (; i + 4 <= n; i += 4)
        if (anyLane(loadLanes(a + i) != loadLanes(b + i)))
            return false;
    for (; i < n; ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

} // namespace Halvern::Dsp
