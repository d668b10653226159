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
    states.fill(0.0f);
    // A delay longer than the new line would read past it: it becomes the longest whole one.
    const int32_t longest = std::max(1, lastIndex);
    for (size_t k = 0; k < kSections; ++k)
        if (offsets[k] + 1 > longest)
            setWhole(static_cast<int>(k), longest);
}

void DiffusionStage::clear() noexcept {
    std::fill(lines.begin(), lines.end(), 0.0f);
    states.fill(0.0f);
    write = 0;
}

void DiffusionStage::setWhole(int k, int32_t t) noexcept {
    const auto i = static_cast<size_t>(k);
    offsets[i] = std::max(1, t) - 1;
    fractions[i] = 1.0f;
    coefficients[i] = 0.0f;
}

void DiffusionStage::setDelay(int k, float x) noexcept {
    // Compared as floats before the conversion, so no value is out of an int's range.
    const float whole = std::isnan(x) ? 0.0f : std::trunc(x);
    int32_t t = 1;
    if (whole >= 0.0f)
        t = whole + 1.0f >= static_cast<float>(lastIndex) ? lastIndex : static_cast<int32_t>(whole) + 1;
    setWhole(k, t);
}

void DiffusionStage::setDelaySamples(int k, double d) noexcept {
    const double longest = std::max(1.5, static_cast<double>(lastIndex));
    const double held = std::isnan(d) ? 1.5 : std::clamp(d, 1.5, longest);
    // m = floor(d - 0.5) puts the fraction in [0.5, 1.5), where the interpolator's pole stays
    // well inside the unit circle (|c| <= 1/3) and its delay is near d at every frequency.
    const double whole = std::floor(held - 0.5);
    const double f = held - whole;
    const auto i = static_cast<size_t>(k);
    offsets[i] = static_cast<int32_t>(whole);
    fractions[i] = static_cast<float>(f);
    coefficients[i] = static_cast<float>((1.0 - f) / (1.0 + f));
}

void DiffusionStage::advance(int n) noexcept {
    if (length <= 0)
        return;
    write -= n % length;
    if (write < 0)
        write += length;
}

} // namespace Vantor::Q6Z
