/*
 * Retargets the glide of the diffusion sections and designs the four-channel filter; the
 * per-sample work then uses what is set here.
 */
#include "dsp/effects/dj/DJDiffusionStage.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/helpers/AllpassCrossover.h"

namespace Vantor::Q6Z {

void DJDiffusionStage::setup(int n) {
    lines.setLength(n);
    // Passing back each stored delay less 1 keeps it, clamped to the new line length, and ends a
    // running glide.
    for (int k = 0; k < kSections; ++k)
        setDelay(k, true, delays[static_cast<size_t>(k)] - 1.0f);
}

void DJDiffusionStage::setDelay(int k, bool immediate, float x) noexcept {
    const auto i = static_cast<size_t>(k);
    // NaN reads as the shortest delay.
    const float target = std::min(maxDelay(), std::max(1.0f, std::isnan(x) ? 1.0f : x + 1.0f));
    if (immediate) {
        delays[i] = target;
        increments[i] = 0.0f;
        lines.setDelay(k, target - 1.0f);
    } else {
        // Going from 101 to 901 samples gives 800 / 8000 = 0.1 a sample.
        increments[i] = (target - delays[i]) / static_cast<float>(kGlideSamples);
    }
    if (k == 0)
        rampCount = immediate ? 0 : kGlideSamples;
}

void QuadFirstOrderFilter::setLowPass(float x) noexcept {
    coefficient = static_cast<float>(allpassWarp(static_cast<double>(x)));
    // Gives unity gain at 0 Hz: a steady x sums to 2x, and 2 × gain / (1 − coefficient) = 1.
    gain = (1.0f - coefficient) * 0.5f;
}

void QuadFirstOrderFilter::setHighPass(float x) noexcept {
    coefficient = static_cast<float>(allpassWarp(static_cast<double>(x)));
    // Unity gain at Nyquist, where neighbouring inputs alternate in sign and their difference is
    // 2x.
    gain = (1.0f + coefficient) * 0.5f;
}

void QuadFirstOrderFilter::flushOutputs(float floor) noexcept {
    for (auto& s : state)
        if (std::fabs(s[1]) < floor)
            s[1] = 0.0f;
}

} // namespace Vantor::Q6Z
