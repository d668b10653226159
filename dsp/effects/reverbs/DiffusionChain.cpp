#include "dsp/effects/reverbs/DiffusionChain.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

DiffusionChain::DiffusionChain() noexcept {
    positions.setActiveCount(1 + kSections);
}

void DiffusionChain::setSampleRate(float rate) {
    sampleRate = rate;
    const auto last = static_cast<int32_t>(2.0f * rate);
    const auto size = static_cast<size_t>(std::max(last, 0) + 1);
    zeroBuffer(buffer, size);
    positions.setLastIndex(static_cast<int32_t>(size) - 1);
    positions[0] = 0;
    // The owner lays the reads out again with setTapSpacing; until then a read that a smaller
    // buffer no longer holds waits at the write position instead of pointing past the buffer.
    for (int k = 1; k <= kSections; ++k)
        if (positions[k] > positions.lastIndex())
            positions[k] = 0;
    positions.findLowest();
    highPassSection.setFirstOrderHighPass(true, highPassHz, rate);
    lowPassSection.setFirstOrderLowPass(true, lowPassHz, rate);
    lowPassSection.blendTowardUnity(blend);
}

void DiffusionChain::setTapSpacing(float seconds, float spread, bool) noexcept {
    const float q = std::pow(spread > 0.0f ? std::min(spread, 1.0f) : 0.0f, 0.0769230798f);
    // Every read stays within one ring of the write position (DescendingTaps wraps once).
    const float wanted = seconds * sampleRate;
    const float t = wanted > 0.0f ? std::min(wanted, static_cast<float>(positions.lastIndex())) : 0.0f;
    const int32_t w = positions[0];
    // Offsets T, T·q, …, T·q⁹ belong to the reads from the last section's (index 10) to the
    // first's (index 1).
    float offset = t;
    for (int k = kSections; k >= 1; --k) {
        positions[k] = positions.after(w, static_cast<int32_t>(offset));
        offset *= q;
    }
    positions.findLowest();
}

void DiffusionChain::setTapLevels(float first, float last) noexcept {
    const float step = (last - first) / 10.0f;
    float level = first;
    for (float& g : gains) {
        g = level;
        level += step;
    }
}

void DiffusionChain::setHighCut(float hz) noexcept {
    lowPassHz = std::min(hz, 20000.0f);
    blend = hz < 20000.0f ? 0.0f : (hz - 20000.0f) / 10000.0f;
    designHighCut(lowPassSection, false, hz, sampleRate);
}

void DiffusionChain::designHighCut(SmoothedBiquad& section, bool reset, float hz, float rate) noexcept {
    section.setFirstOrderLowPass(reset, std::min(hz, 20000.0f), rate);
    if (hz >= 20000.0f)
        section.blendTowardUnity((hz - 20000.0f) / 10000.0f);
}

void DiffusionChain::setLowCut(float hz) noexcept {
    highPassHz = hz;
    highPassSection.setFirstOrderHighPass(false, hz, sampleRate);
}

void DiffusionChain::setTapPosition(float p) noexcept {
    const float clamped = std::clamp(p, 0.0f, 8.999f);
    tapA = static_cast<int>(clamped);
    tapB = tapA + 1;
    tapFraction = clamped - static_cast<float>(tapA);
}

void DiffusionChain::process(float x, float* out, float* tapOut) noexcept {
    if (buffer.empty()) {
        *out = *tapOut = 0.0f;
        return;
    }
    float* b = buffer.data();
    std::array<float, kSections> v{};
    // Section 0 reads at the shortest offset (position index 1) and writes at the write position.
    const float y0 = b[positions[1]] - gains[0] * x;
    b[positions[0]] = x + gains[0] * y0;
    const float z0 = highPassSection.processFirstOrder(lowPassSection.processFirstOrder(y0));
    v[0] = z0;
    float u = z0;
    for (int k = 1; k < kSections; ++k) {
        const float g = gains[static_cast<size_t>(k)];
        const float y = b[positions[1 + k]] - g * u;
        b[positions[k]] = u + g * y; // where the previous section read
        v[static_cast<size_t>(k)] = y;
        u = y;
    }
    *out = u;
    const float signA = (tapA & 1) != 0 ? 1.0f : -1.0f;
    const float signB = (tapB & 1) != 0 ? 1.0f : -1.0f;
    *tapOut = signB * tapFraction * v[static_cast<size_t>(tapB)] +
              (1.0f - tapFraction) * signA * v[static_cast<size_t>(tapA)];
    positions.step();
}

float DiffusionChain::magnitudeAt(float f) const noexcept {
    return lowPassSection.magnitudeAt(f) * highPassSection.magnitudeAt(f);
}

} // namespace Vantor::Q6Z
