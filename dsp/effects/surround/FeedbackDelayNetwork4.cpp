/*
 * Runs a four-line recirculating delay one sample at a time. setup fixes the lengths and clears
 * the lines, setDecay sets the loop gain, and process reads, mixes and writes back at one position
 * per line.
 */
#include "dsp/effects/surround/FeedbackDelayNetwork4.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

namespace {

// Row j, column k: 1 on the diagonal, −1 elsewhere.
float householderSign(std::size_t j, std::size_t k) noexcept {
    return j == k ? 1.0f : -1.0f;
}

} // namespace

void FeedbackDelayNetwork4::setup(float rate, float seconds, float ratio) {
    double length = static_cast<double>(rate) * static_cast<double>(seconds);
    for (std::size_t k = 0; k < kLines; ++k) {
        // In double before the conversion: no argument overflows an int.
        const double n = std::floor(length + 0.5);
        // A NaN length fails the comparison and gives 1; an infinite positive one is cut to
        // kMaxLength.
        const int32_t samples = n >= 1.0 ? static_cast<int32_t>(std::min(n, static_cast<double>(kMaxLength))) : 1;
        lengths[k] = samples;
        zeroBuffer(lines[k], static_cast<std::size_t>(samples));
        positions[k] = 0;
        length *= static_cast<double>(ratio);
    }
}

void FeedbackDelayNetwork4::setDecay(float x) noexcept {
    feedbackGain = 1.0f - std::exp(-8.5f * x);
}

float FeedbackDelayNetwork4::process(float x) noexcept {
    if (lines[0].empty())
        return 0.0f;
    std::array<float, kLines> u{};
    for (std::size_t k = 0; k < kLines; ++k)
        u[k] = lines[k][static_cast<std::size_t>(positions[k])];
    const float scale = 0.5f * feedbackGain;
    // All four outputs were read above, before any write. With a gain of 1 and u = {1, 0, 0, 0},
    // the lines get x + 0.5, x − 0.5, x − 0.5 and x − 0.5.
    for (std::size_t k = 0; k < kLines; ++k) {
        float mix = 0.0f;
        for (std::size_t j = 0; j < kLines; ++j)
            mix += householderSign(j, k) * u[j];
        lines[k][static_cast<std::size_t>(positions[k])] = x + scale * mix;
        positions[k] = positions[k] + 1 == lengths[k] ? 0 : positions[k] + 1;
    }
    return u[0] + u[1] + u[2] + u[3];
}

} // namespace Vantor::Q6Z
