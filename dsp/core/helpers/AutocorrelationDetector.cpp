/*
 * Estimates a period in two passes over arrays sized by setup, which has to run first. detect
 * fills one normalised correlation per lag from the windowed frame, then scans those values for
 * the peak that best stands for the period. The correlation array is scratch space, so nothing
 * carries over from one call to the next.
 */
#include "dsp/core/helpers/AutocorrelationDetector.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

void AutocorrelationDetector::setup(int windowLength, int maxLag) {
    windowLength = std::max(windowLength, 1);
    maxLag = std::max(maxLag, 1);
    window.resize(static_cast<std::size_t>(windowLength));
    constexpr double twoPi = 6.283185307179586;
    // Using i + 1 over windowLength + 1 leaves out the zero end points, so each value gets some
    // weight: length 3 gives 0.5, 1, 0.5.
    for (int i = 0; i < windowLength; ++i)
        window[static_cast<std::size_t>(i)] =
            static_cast<float>(0.5 - 0.5 * std::cos(twoPi * (i + 1) / (windowLength + 1)));
    frame.assign(static_cast<std::size_t>(windowLength), 0.0f);
    correlation.assign(static_cast<std::size_t>(maxLag) + 1, 0.0f);
}

float AutocorrelationDetector::detect(const float* values, int minLag, int maxLag, float* confidence) noexcept {
    const int n = windowLength();
    const int lagLimit = static_cast<int>(correlation.size()) - 1;
    // Before setup the array is empty and the limit is -1, which makes the range test below return
    // 0.
    maxLag = std::min(maxLag, lagLimit);
    minLag = std::max(minLag, 1);
    if (confidence != nullptr)
        *confidence = 0.0f;
    if (values == nullptr || n == 0 || minLag >= maxLag)
        return static_cast<float>(std::max(maxLag, 0));

    double frameEnergy = 0.0;
    for (int i = 0; i < n; ++i) {
        frame[static_cast<std::size_t>(i)] = window[static_cast<std::size_t>(i)] * values[i];
        frameEnergy += static_cast<double>(frame[static_cast<std::size_t>(i)]) * frame[static_cast<std::size_t>(i)];
    }
    for (int lag = minLag; lag < maxLag; ++lag) {
        double sum = 0.0;
        double lagEnergy = 0.0;
        for (int i = 0; i < n; ++i) {
            const double shifted = static_cast<double>(window[static_cast<std::size_t>(i)]) * values[i + lag];
            sum += static_cast<double>(frame[static_cast<std::size_t>(i)]) * shifted;
            lagEnergy += shifted * shifted;
        }
        // A silent frame or silent shifted stretch has zero energy; its correlation is set to 0
        // instead of dividing by zero.
        const double norm = std::sqrt(frameEnergy * lagEnergy);
        correlation[static_cast<std::size_t>(lag)] = norm > 0.0 ? static_cast<float>(sum / norm) : 0.0f;
    }

    bool wentNegative = false;
    float bestLag = 0.0f;
    float bestHeight = 0.0f;
    for (int lag = minLag; lag < maxLag; ++lag) {
        const float here = correlation[static_cast<std::size_t>(lag)];
        if (here < 0.0f) {
            wentNegative = true;
            continue;
        }
        // The first and last lags are skipped because a peak needs both neighbours, and outside
        // the range the array holds no value from this call.
        if (!wentNegative || lag == minLag || lag + 1 >= maxLag)
            continue;
        const float before = correlation[static_cast<std::size_t>(lag - 1)];
        const float after = correlation[static_cast<std::size_t>(lag + 1)];
        if (here < before || here < after || here <= 0.7f * bestHeight)
            continue;
        const float curvature = before - 2.0f * here + after;
        float offset = 0.0f;
        float height = here;
        // With before 0.6, here 0.9 and after 0.8, the curvature is -0.4, the offset 0.25 and the
        // height 0.9125. A flat top has zero curvature and keeps its whole lag.
        if (curvature < 0.0f) {
            offset = 0.5f * (before - after) / curvature;
            height = here - 0.25f * (before - after) * offset;
        }
        height = std::min(height, 1.0f);
        const float peakLag = static_cast<float>(lag) + offset;
        // At twice the best lag the factor is about 0.896, so a height of 0.95 scores 0.851 and
        // loses to a best height of 0.9.
        const float score = bestLag > 0.0f ? height * (1.0f - 0.15f * std::log(peakLag / bestLag)) : height;
        // The unreduced height is stored, so the reduction never accumulates over successive
        // peaks.
        if (score > bestHeight) {
            bestLag = peakLag;
            bestHeight = height;
        }
    }
    if (bestLag <= 0.0f)
        return static_cast<float>(maxLag);
    if (confidence != nullptr)
        *confidence = bestHeight;
    return bestLag;
}

} // namespace Vantor::Q6Z
