#include "dsp/core/kernels/AddScaled.h"

#include <cstring>

#include "dsp/core/kernels/WideFloatLanes.h"

namespace Halvern::Dsp {

namespace {

// addScaled eight samples to a vector operation (sixteen a turn while they last), the rest one
// by one: each sample out + in x gain, a multiply then an add, as the plain loop does.
ZORV_WIDE_LANES_TARGET void addScaledWide(float* out, const float* in, int32_t n, float gain) noexcept {
    const WideFloatLanes g = WideFloatLanes{} + gain;
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        WideFloatLanes a, b, x, y;
        std::memcpy(&a, out + i, sizeof a);
        std::memcpy(&b, out + i + 8, sizeof b);
        std::memcpy(&x, in + i, sizeof x);
        std::memcpy(&y, in + i + 8, sizeof y);
        a = a + x * g;
        b = b + y * g;
        std::memcpy(out + i, &a, sizeof a);
        std::memcpy(out + i + 8, &b, sizeof b);
    }
    for (; i + 8 <= n; i += 8) {
        WideFloatLanes a, x;
        std::memcpy(&a, out + i, sizeof a);
        std::memcpy(&x, in + i, sizeof x);
        a = a + x * g;
        std::memcpy(out + i, &a, sizeof a);
    }
    for (; i < n; ++i)
        out[i] += in[i] * gain;
}

} // namespace

void addScaledPair(float* outLeft, const float* inLeft, float* outRight, const float* inRight, int32_t n,
                   float gain) noexcept {
    // Decided once (the processor's answer does not change; see ProcessorFeatures.h): every
    // note's block asks, and the question itself is a call through the feature check.
    static const bool wide = wideLanesAvailable();
    if (wide) {
        addScaledWide(outLeft, inLeft, n, gain);
        addScaledWide(outRight, inRight, n, gain);
    } else {
        addScaled(outLeft, inLeft, n, gain);
        addScaled(outRight, inRight, n, gain);
    }
}

} // namespace Halvern::Dsp
