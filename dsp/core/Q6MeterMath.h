#pragma once
// Vantor::Q6Z meter arithmetic the dynamics effects share: the meter reading of a linear level
// (dB over 100 dB, floored at -100 dB, plus 1) and the fast square root their RMS meters use.
//
// Threading: pure functions, any thread.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Vantor::Q6Z {

inline float meterReading(float level) noexcept {
    return std::max(-100.0f, 20.0f * std::log10(level)) * 0.01f + 1.0f;
}

// The square root of x through one Newton step of the classic reciprocal-square-root estimate.
inline float estimatedRoot(float x) noexcept {
    uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    bits = 0x5f3759dfu - (bits >> 1);
    float y = 0.0f;
    std::memcpy(&y, &bits, sizeof y);
    if (!(y > 0.0f))
        return 0.0f;
    y *= 1.5f - 0.5f * x * y * y;
    return 1.0f / y;
}

} // namespace Vantor::Q6Z
