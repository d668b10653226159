/*
 * Sizes and zeroes the stage's six delay lines and keeps each tap between 1 and the last index,
 * the range that the per-sample loop's single wrap relies on.
 */
#include "dsp/effects/multi/AnimatedDiffusionStage.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

void AnimatedDiffusionStage::setSize(int32_t samples) {
    const int32_t previous = size;
    size = std::max(0, samples);
    last = size - 1;
    write = 0;
    const auto floats = static_cast<size_t>(size) + 1;
    for (size_t n = 0; n < kSections; ++n) {
        if (buffers[n] == nullptr || previous != size)
            buffers[n] = std::make_unique<float[]>(floats);
        std::fill(buffers[n].get(), buffers[n].get() + floats, 0.0f);
        lines[n] = buffers[n].get();
    }
    // At least 1 even for an empty line: a tap of 0 would read the slot about to be overwritten.
    const int32_t longest = std::max(1, last);
    for (int32_t& t : tap)
        t = std::min(t, longest);
}

void AnimatedDiffusionStage::clear() noexcept {
    if (size > 0)
        for (auto& buffer : buffers)
            std::fill(buffer.get(), buffer.get() + size + 1, 0.0f);
    write = 0;
}

void AnimatedDiffusionStage::setTap(int n, float t) noexcept {
    const float whole = std::isnan(t) ? 0.0f : std::trunc(t);
    int32_t value = 1;
    // Compared as floats first, since casting an oversized float to int32 is undefined. With last
    // = 500, 99.7 gives 100.
    if (whole >= 0.0f)
        value = whole + 1.0f >= static_cast<float>(last) ? last : static_cast<int32_t>(whole) + 1;
    tap[static_cast<size_t>(n)] = std::max(1, value);
}

} // namespace Vantor::Q6Z
