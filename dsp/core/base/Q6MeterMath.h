#pragma once
// Vantor::Q6Z meter arithmetic the dynamics effects share: the meter reading of a linear level
// (dB over 100 dB, floored at -100 dB, plus 1), the fast square root their RMS meters use, and
// the meter set the Dyn3 compressor and the maximizer publish as properties.
//
// Threading: the functions are pure, any thread; a DynamicsMeters belongs to its effect and is
// written and read on that effect's processing thread.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/core/base/Q6Processor.h"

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

// The meters of a dynamics effect: gain reduction ("rmet", the lowest gain since the last read,
// easing halfway back to 1 at each read), output and input RMS ("RMmt", "iRMt", the largest window
// mean square since the last read, cleared by it) and the input and output peaks of each channel
// ("imtl", "imtr", "omtl", "omtr", halved at each read).
struct DynamicsMeters {
    // The reading of a meter property, or nullptr when `id` names none.
    const float* read(uint64_t id) noexcept {
        const auto peak = [](float& p) {
            const float b = p;
            p *= 0.5f;
            return meterReading(b);
        };
        if (id == static_cast<uint64_t>(fourCharCode("rmet"))) {
            const float c = std::min(1.0f, reductionHold);
            reductionHold = (reductionHold - 1.0f) * 0.5f + 1.0f;
            lastRawProperty = c;
            propertyValue = std::clamp(20.0f * std::log10(c) / 100.0f, -1.0f, 1.0f);
        } else if (id == static_cast<uint64_t>(fourCharCode("RMmt"))) {
            propertyValue = meterReading(estimatedRoot(outputMeanSquareMax));
            outputMeanSquareMax = 0.0f;
        } else if (id == static_cast<uint64_t>(fourCharCode("iRMt"))) {
            propertyValue = meterReading(estimatedRoot(inputMeanSquareMax));
            inputMeanSquareMax = 0.0f;
        } else if (id == static_cast<uint64_t>(fourCharCode("imtl"))) {
            propertyValue = peak(inputPeaks[0]);
        } else if (id == static_cast<uint64_t>(fourCharCode("imtr"))) {
            propertyValue = peak(inputPeaks[1]);
        } else if (id == static_cast<uint64_t>(fourCharCode("omtl"))) {
            propertyValue = peak(outputPeaks[0]);
        } else if (id == static_cast<uint64_t>(fourCharCode("omtr"))) {
            propertyValue = peak(outputPeaks[1]);
        } else {
            return nullptr;
        }
        return &propertyValue;
    }
    void clearPeaks() noexcept { inputPeaks[0] = inputPeaks[1] = outputPeaks[0] = outputPeaks[1] = 0.0f; }

    float reductionHold = 1.0f;
    float inputPeaks[2] = {0.0f, 0.0f};
    float outputPeaks[2] = {0.0f, 0.0f};
    float inputMeanSquareMax = 0.0f;
    float outputMeanSquareMax = 0.0f;
    float lastRawProperty = 0.0f; // the linear gain of the last "rmet" read
    float propertyValue = 0.0f;
};

} // namespace Vantor::Q6Z
