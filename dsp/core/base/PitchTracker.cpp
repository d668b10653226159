/*
 * Estimates a period by comparing a windowed block with later copies of the same input. One call
 * of setup sizes the buffers; findPeriod then fills the windowed samples and the correlation curve
 * afresh on each call, so an instance serves one analysis at a time. Peaks are picked in the same
 * loop that computes the curve, one lag behind it.
 */
#include "dsp/core/base/PitchTracker.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

void PitchTracker::setup(int windowSize, int maxLag) {
    size = std::max(windowSize, 0);
    lagCapacity = std::max(maxLag, 0);
    windowed = std::make_unique<float[]>(static_cast<size_t>(size));
    window = std::make_unique<float[]>(static_cast<size_t>(size));
    correlation = std::make_unique<float[]>(static_cast<size_t>(lagCapacity) + 1);
    // The end points 0 and n + 1 lie outside the window, so no entry is 0.
    const double step = 6.283185307179586 / static_cast<double>(size + 1);
    for (int i = 0; i < size; ++i)
        window[static_cast<size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(step * static_cast<double>(i + 1)));
}

float PitchTracker::findPeriod(const float* input, int minLag, int maxLag, float* clarity) noexcept {
    // Lags outside what setup allowed are not analysed.
    if (minLag < 1 || minLag >= maxLag || maxLag > lagCapacity) {
        // Before setup lagCapacity is 0, so every request ends here and the unallocated buffers
        // stay untouched.
        if (clarity != nullptr)
            *clarity = 0.0f;
        return static_cast<float>(maxLag);
    }
    const int n = size;
    float energy = 0.0f;
    for (int j = 0; j < n; ++j) {
        windowed[static_cast<size_t>(j)] = window[static_cast<size_t>(j)] * input[j];
        // The window is applied once, as in the products below, so a lag of 0 would correlate to
        // exactly 1 before rounding.
        energy += windowed[static_cast<size_t>(j)] * input[j];
    }
    // A silent block keeps a norm of 0, so every correlation is 0.
    const float norm = energy > 0.0f ? 1.0f / energy : energy;
    float* c = correlation.get();
    c[minLag - 1] = 0.0f;
    float bestLag = static_cast<float>(maxLag);
    float bestClarity = 0.0f;
    bool armed = false;
    const float* w = windowed.get();
    for (int lag = minLag; lag < maxLag; ++lag) {
        const float* shifted = input + lag;
        float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
        int j = 0;
        for (; j + 4 <= n; j += 4) {
            s0 += w[j] * shifted[j];
            s1 += w[j + 1] * shifted[j + 1];
            s2 += w[j + 2] * shifted[j + 2];
            s3 += w[j + 3] * shifted[j + 3];
        }
        for (; j < n; ++j)
            s0 += w[j] * shifted[j];
        const float value = norm * ((s0 + s1) + (s2 + s3));
        c[lag] = value;
        if (armed) {
            const float g = c[lag - 1];
            const float f = c[lag - 2];
            // The candidate is the previous lag, because its right neighbour has only now been
            // computed; a maximum at the last analysed lag is therefore not considered.
            if (g > value && g > f && g > 0.7f * bestClarity) {
                // g exceeds both neighbours, so the divisor is positive. With f = 0.5, g = 0.9 and
                // value = 0.7, h is 1.667, the position moves 0.167 past lag - 1 and the peak is
                // 0.908.
                const float h = 1.0f / (2.0f * g - value - f);
                const float position = static_cast<float>(lag - 1) + 0.5f * (value - f) * h;
                const float peak = g + 0.125f * (value - f) * (value - f) * h;
                c[lag - 1] = peak;
                // Until a first peak is accepted, bestLag is only the fallback maxLag, so it must
                // not enter the weight.
                const float weight = bestClarity == 0.0f ? 1.0f : 1.0f - 0.15f * std::log(position / bestLag);
                const float height = std::min(1.0f, peak);
                if (weight * height > bestClarity) {
                    bestLag = position;
                    bestClarity = height;
                }
            }
        }
        if (value < 0.0f && lag > minLag)
            armed = true;
    }
    if (clarity != nullptr)
        *clarity = bestClarity;
    return bestLag;
}

} // namespace Vantor::Q6Z
