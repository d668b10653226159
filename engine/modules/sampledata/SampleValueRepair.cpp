/*
 * Replaces float samples that cannot play, working in place, and adds each change to counts the
 * caller owns, from which the log text is later built.
 */
#include "engine/modules/sampledata/SampleValueRepair.h"

#include <fmt/format.h>

#include <cmath>

namespace Dvk {

std::string SampleRepairCount::describe() const {
    std::string text;
    if (nonFinite != 0)
        text = fmt::format("{} non-finite sample value(s) read as 0", nonFinite);
    if (clamped != 0)
        text += fmt::format("{}{} value(s) beyond full scale (±1) clamped", text.empty() ? "" : ", ", clamped);
    return text;
}

void repairSampleValues(float* values, size_t count, bool clampToFullScale, SampleRepairCount& counts) noexcept {
    if (values == nullptr)
        return;
    for (size_t i = 0; i < count; ++i) {
        const float x = values[i];
        // Tested before the range, so an infinity becomes 0 and counts as non-finite instead of
        // being clamped to ±1.
        if (!std::isfinite(x)) {
            values[i] = 0.0f;
            ++counts.nonFinite;
        } else if (clampToFullScale && (x > 1.0f || x < -1.0f)) {
            values[i] = x > 0.0f ? 1.0f : -1.0f;
            ++counts.clamped;
        }
    }
}

} // namespace Dvk
