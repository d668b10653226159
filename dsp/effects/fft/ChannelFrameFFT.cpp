#include "dsp/effects/fft/ChannelFrameFFT.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6Random.h"

namespace Vantor::Q6Z {

ChannelFrameFFT::~ChannelFrameFFT() = default;

void ChannelFrameFFT::reset(float inverseRate_) noexcept {
    bins.fill(1.0f);
    ratePhase = 0.0f;
    inverseRate = inverseRate_;
    firstFrame = true;
}

bool ChannelFrameFFT::inBand(int i) const noexcept {
    if (bandStart <= bandEnd)
        return bandStart <= i && i <= bandEnd;
    return i <= bandEnd || i >= bandStart;
}

float ChannelFrameFFT::harmonicDistance(float i, float b) noexcept {
    // The smallest |m·b − i| over m = 2 .. M, M the first m with m·b ≥ i: the distances fall
    // towards M, so only M and M − 1 need a look (a search over every harmonic costs thousands
    // of steps per bin for a low base).
    float m = std::max(2.0f, std::ceil(i / b));
    while (m * b < i)
        m += 1.0f;
    while (m > 2.0f && (m - 1.0f) * b >= i)
        m -= 1.0f;
    float d = std::fabs(m * b - i);
    if (m > 2.0f)
        d = std::min(d, std::fabs((m - 1.0f) * b - i));
    return d;
}

void ChannelFrameFFT::processSpectrum(float* frame, int N) noexcept {
    if (N != kFrameSize)
        return;
    const int half = N / 2;
    float riseNow = rise;
    float fallNow = fall;
    if (firstFrame) {
        riseNow = fallNow = 1.0f;
        firstFrame = false;
    }
    for (int k = 0; k < half; ++k) {
        const float re = frame[2 * k];
        const float im = frame[2 * k + 1];
        bins[static_cast<size_t>(2 * k)] = re * re + im * im;
    }
    ratePhase += rateIncrement;
    if (ratePhase > 1.0f) {
        ratePhase -= 1.0f;
        // An increment above a whole turn (an extreme tempo) keeps the phase within one turn.
        if (!(ratePhase <= 1.0f))
            ratePhase = ratePhase - std::floor(ratePhase);
        for (int k = 0; k < half; ++k)
            mask[static_cast<size_t>(2 * k)] = dissolveProbability > fastRandomUnipolar() ? 1 : 0;
    }
    const float base = baseFrequency * 4096.0f * inverseRate;
    for (int k = 0; k < half; ++k) {
        const int i = 2 * k;
        float factor = 0.0f;
        if (inBand(i)) {
            const float power = bins[static_cast<size_t>(i)];
            float target = 1.0f;
            if (power < lowerLevel)
                target = 1e-8f;
            else if (power > upperLevel)
                target = upperLevel / power;
            if (mask[static_cast<size_t>(i)] != 0)
                target = 1e-8f;
            float& g = bins[static_cast<size_t>(i + 1)];
            g += (target - g) * (g < target ? riseNow : fallNow);
            factor = g;
            if (harmonize) {
                const float fi = static_cast<float>(i);
                const float d = (fi > base && base > 0.0f) ? harmonicDistance(fi, base) : 10000.0f;
                if (harmonicTolerance < d * fi)
                    factor = 0.0f;
            }
        }
        frame[i] *= factor;
        frame[i + 1] *= factor;
        const int mirror = 2 * (N - 1 - k);
        frame[mirror] *= factor;
        frame[mirror + 1] *= factor;
    }
}

} // namespace Vantor::Q6Z
