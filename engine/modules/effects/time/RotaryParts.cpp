#include "engine/modules/effects/time/RotaryParts.h"

#include <algorithm>
#include <cmath>

namespace Dvk::Fx {

void RotaryDelayLine::resize(int32_t newLength) noexcept {
    const size_t wanted = static_cast<size_t>(std::max(newLength, 1));
    if (wanted == samples.size()) {
        std::fill(samples.begin(), samples.end(), 0.0f);
    } else {
        try {
            samples.resize(wanted, 0.0f);
        } catch (...) {
            // Out of memory: the line keeps its length (and stays usable).
        }
    }
    writeIndex = 0;
    readIndex = 0;
}

void RotaryDelayLine::clear() noexcept {
    std::fill(samples.begin(), samples.end(), 0.0f);
}

float RotaryDelayLine::tap(double delaySamples) const noexcept {
    const double size = static_cast<double>(samples.size());
    double p = static_cast<double>(writeIndex) - delaySamples - 1.0;
    // Wrapped fully (not once): any delay lands inside the line.
    if (p < 0.0 || p >= size) {
        p -= size * std::floor(p / size);
        if (!(p >= 0.0 && p < size))
            p = 0.0; // rounding at the top edge, or a delay that is not a number
    }
    const auto n = static_cast<size_t>(p);
    const size_t next = n + 1 == samples.size() ? 0 : n + 1;
    const float s = samples[n];
    return s + (samples[next] - s) * static_cast<float>(p - static_cast<double>(n));
}

RotarySvf::RotarySvf() noexcept {
    // Cutoff 0.1 and no damping term beyond k = 1, as a new filter starts.
    g = std::tan(0.1f * 3.1415927f);
    k = 1.0f;
    a1 = 1.0f / (1.0f + k * g);
    a3 = a1 * g;
    a2 = 1.0f / (1.0f + g * a3);
}

void RotarySvf::design() noexcept {
    a1 = 1.0f / (k * g + 1.0f);
    a3 = a1 * g;
    a2 = 1.0f / (g * a3 + 1.0f);
    ++designs;
}

void RotarySvf::setCutoff(float f) noexcept {
    // Not a number counts as 0: the coefficients must stay finite for good.
    f = f > 0.49900001f ? 0.49900001f : (f >= 0.0f ? f : 0.0f);
    if (f == lastCutoff)
        return;
    lastCutoff = f;
    g = std::tan(f * 3.1415927f);
    design();
}

void RotarySvf::setResonance(float x) noexcept {
    // A value that is not a number is ignored, as for the cutoff: the damping must stay finite.
    if (x == lastResonance || !std::isfinite(x))
        return;
    lastResonance = x;
    const float t = 1.0f - x;
    k = ((t * t) * t) * t;
    design();
}

void RotarySvf::clear() noexcept {
    s1 = s2 = 0.0f;
}

} // namespace Dvk::Fx
