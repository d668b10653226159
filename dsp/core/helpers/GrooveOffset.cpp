#include "dsp/core/helpers/GrooveOffset.h"

#include <algorithm>

namespace Vantor::Q6Z {

GrooveOffset::~GrooveOffset() = default;

void GrooveOffset::setLength(double beatsPerBar) noexcept {
    // Under 0.225 beats the length would be 0 steps and offsetAt would divide by it.
    stepCount = std::max(static_cast<int32_t>(4.0 * beatsPerBar + 0.1), 1);
}

void GrooveOffset::setOffsets(const float* pattern) noexcept {
    if (pattern == nullptr)
        return;
    std::copy(pattern, pattern + 16, offsets.begin());
    offsets[16] = offsets[0];
}

GrooveOffset::Position GrooveOffset::offsetAt(double beats) const noexcept {
    const auto s = static_cast<int32_t>(4.0 * beats);
    const double fraction = 4.0 * beats - static_cast<double>(s);
    // The remainder keeps the sign of s; the mask keeps the index inside the table.
    const auto i = static_cast<size_t>((s % stepCount) & 15);
    const float difference = offsets[i + 1] - offsets[i];
    return {static_cast<double>(offsets[i]) + fraction * static_cast<double>(difference), s / stepCount};
}

} // namespace Vantor::Q6Z
