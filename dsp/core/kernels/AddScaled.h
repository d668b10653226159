#pragma once
// Halvern::Dsp::addScaled: out[i] += in[i] x gain over a buffer, four samples to a vector
// operation (FloatLanes). Each sample gets the same product and sum as the plain loop, so the
// results are those of `for (i) out[i] += in[i] * gain` to the bit; the buffers may not overlap
// unless they are the same buffer.
//
// addScaledPair: addScaled on a stereo pair with one gain (a note's mix into the layer's output),
// eight samples to a vector operation where wideLanesAvailable() (AddScaled.cpp, compiled for
// AVX, no fused multiply-add), else addScaled on each channel: the same product and sum per
// sample either way, so the same bits.
//
// Threading: plain function on caller-owned buffers; real-time safe.

#include <cstdint>

#include "dsp/core/kernels/FloatLanesMemory.h"

namespace Halvern::Dsp {

inline void addScaled(float* out, const float* in, int32_t n, float gain) noexcept {
    const FloatLanes g = {gain, gain, gain, gain};
    int32_t i = 0;
    // Eight samples a turn while they last (half the loop's own count and test per sample).
    for (; i + 8 <= n; i += 8) {
        const FloatLanes a = loadLanes(out + i) + loadLanes(in + i) * g;
        const FloatLanes b = loadLanes(out + i + 4) + loadLanes(in + i + 4) * g;
        storeLanes(out + i, a);
        storeLanes(out + i + 4, b);
    }
    for (; i + 4 <= n; i += 4)
        storeLanes(out + i, loadLanes(out + i) + loadLanes(in + i) * g);
    for (; i < n; ++i)
        out[i] += in[i] * gain;
}

void addScaledPair(float* outLeft, const float* inLeft, float* outRight, const float* inRight, int32_t n,
                   float gain) noexcept;

} // namespace Halvern::Dsp
