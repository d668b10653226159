#include "dsp/core/helpers/DiffusionStage.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

void DiffusionStage::setLength(int n) {
    length = std::max(0, n);
    lastIndex = length - 1;
    write = 0;
    const size_t size = kSections * (static_cast<size_t>(length) + 1);
    zeroBuffer(lines, size);
    // A delay longer than the new line would read past it.
    const int32_t longest = std::max(1, lastIndex);
    for (int32_t& t : delays)
        t = std::min(t, longest);
}

void DiffusionStage::clear() noexcept {
    std::fill(lines.begin(), lines.end(), 0.0f);
    write = 0;
}

void DiffusionStage::setDelay(int k, float x) noexcept {
    // Compared as floats before the conversion, so no value is out of an int's range.
    const float whole = std::isnan(x) ? 0.0f : std::trunc(x);
    int32_t t = 1;
    if (whole >= 0.0f)
        t = whole + 1.0f >= static_cast<float>(lastIndex) ? lastIndex : static_cast<int32_t>(whole) + 1;
    delays[static_cast<size_t>(k)] = std::max(1, t);
}

void DiffusionStage::advance(int n) noexcept {
    if (length <= 0)
        return;
    write -= n % length;
    if (write < 0)
        write += length;
}

} // namespace Vantor::Q6Z
