/*
 * Raises a signal's rate by writing points on straight lines between samples, and halves it with a
 * filter that computes only the outputs that are kept. Both classes carry state from one call to
 * the next, so blocks must arrive in order. Clearing that state in mid-stream puts a jump into the
 * output.
 */
#include "framework/core/HalfBandDecimator.h"

#include <algorithm>
#include <iterator>

namespace Halvern {

void LinearUpsampler::setExponent(int32_t exponent) noexcept {
    exponent = std::clamp<int32_t>(exponent, 0, 4);
    factor = 1 << exponent;
    step = 1.0f / static_cast<float>(factor);
    last = 0.0f;
}

void LinearUpsampler::process(const float* in, float* out, int32_t frames) noexcept {
    for (int32_t i = 0; i < frames; ++i) {
        const float s = in[i];
        const float d = s - last;
        // k starts at 1 because `last` was already written as the end of its own segment: factor
        // 4, last 2 and s 6 give 3, 4, 5, 6.
        for (int32_t k = 1; k <= factor; ++k)
            *out++ = last + d * step * static_cast<float>(k);
        last = s;
    }
}

void HalfBandDecimator::reset() noexcept {
    std::fill(std::begin(even), std::end(even), 0.0f);
    std::fill(std::begin(odd), std::end(odd), 0.0f);
    evenPosition = 0;
    oddPosition = 0;
}

void HalfBandDecimator::process(const float* in, float* out, int32_t outFrames) noexcept {
    const float* c = kCoefficients;
    for (int32_t m = 0; m < outFrames; ++m) {
        const float x0 = in[2 * m];      // x[2m]
        const float x1 = in[2 * m + 1];  // x[2m + 1], used by later outputs only

        // Newest even sample first: e[k] = x[2m - 2k], k = 0..17.
        evenPosition = evenPosition == 0 ? kEvenHistory - 1 : evenPosition - 1;
        even[evenPosition] = x0;
        even[evenPosition + kEvenHistory] = x0;
        const float* e = even + evenPosition;
        // o[k] = x[2m - 1 - 2k], k = 0..8; the centre tap x[2m - 17] is o[8].
        const float* o = odd + oddPosition;

        float y = c[0] * o[8];
        for (int j = 1; j <= 9; ++j)
            y += c[j] * (e[9 - j] + e[8 + j]);

        // The odd sample enters after the sum, so that o[0] above is still x[2m - 1] and the
        // centre tap stays at x[2m - 17].
        oddPosition = oddPosition == 0 ? kOddHistory - 1 : oddPosition - 1;
        odd[oddPosition] = x1;
        odd[oddPosition + kOddHistory] = x1;

        out[m] = y;
    }
}

} // namespace Halvern
