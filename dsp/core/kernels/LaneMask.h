#pragma once
// Halvern::Dsp::IntLanes and anyLane: four 32-bit integer lanes (the result type of a comparison
// of FloatLanes: all bits set where it holds) and the test whether any lane of such a mask is set,
// one sign-bit gather on SSE instead of four lane extractions.
//
// Threading: plain values.

#include <cstdint>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace Halvern::Dsp {

typedef int32_t IntLanes __attribute__((vector_size(16)));

// True when any lane of a comparison mask (0 or all bits set per lane) is set.
inline bool anyLane(IntLanes mask) noexcept {
#if defined(__SSE__)
    __m128 bits;
    std::memcpy(&bits, &mask, sizeof bits);
    return _mm_movemask_ps(bits) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}

} // namespace Halvern::Dsp
