/*
 * Turns raw impulse frames into processed ones with functions that keep no state between calls.
 * The trimmed length and the stretch factor feed `processedLength`, whose result is the output
 * size `resample` fills. `applyEnvelope` then changes the samples in place, while the
 * normalisation gain and the rate compensation are only returned, for the caller to combine.
 */
#include "engine/modules/effects/convolution/ImpulseProcessing.h"

#include <algorithm>
#include <cmath>

namespace Dvk::Conv {

size_t trimmedLength(const float* left, const float* right, size_t n, float trimDb) noexcept {
    if (!(trimDb < 0.0f))
        return n;
    // The factor is ln(10) / 20, so -60 dB gives a threshold of 0.001.
    const float threshold = std::exp(trimDb * 0.115129255f);
    // Counts one past the frame tested, so the unsigned index can reach 0 without wrapping.
    for (size_t i = n; i > 0; --i) {
        if (std::fabs(left[i - 1]) >= threshold || (right != nullptr && std::fabs(right[i - 1]) >= threshold))
            return i;
    }
    return 0;
}

float stretchFactor(float p, float maxStretchPercent, bool linear) noexcept {
    const float m = maxStretchPercent * 0.01f;
    // For 400 percent, p = 0, 0.5, 1 gives 0.25, 1, 4 on the exponential path, but 1, 2.5, 4 on
    // the linear one.
    return linear ? 1.0f + p * (m - 1.0f) : std::pow(m, 2.0f * p - 1.0f);
}

size_t processedLength(float processingRate, float fileRate, float stretch, size_t v) noexcept {
    const float rate = fileRate > 0.0f ? fileRate : 44100.0f;
    const float length = processingRate / rate * stretch * static_cast<float>(v);
    // Negated so that NaN is refused as well.
    if (!(length >= 1.0f))
        return 0;
    const double cap = std::floor(kMaxImpulseSeconds * static_cast<double>(processingRate));
    if (!(cap >= 1.0))
        return 0;
    // Capped before the cast, as converting a value too large for size_t is undefined.
    return static_cast<size_t>(std::min(static_cast<double>(length), cap));
}

void resample(const float* source, size_t v, float* output, size_t L) noexcept {
    if (v == L) {
        std::copy(source, source + v, output);
        return;
    }
    const auto at = [&](size_t k, int offset) noexcept -> float {
        // Signed, so that k - 2 at the first samples goes below 0 and reads as silence instead of
        // wrapping.
        const auto index = static_cast<int64_t>(k) + offset;
        return index >= 0 && index < static_cast<int64_t>(v) ? source[index] : 0.0f;
    };
    for (size_t i = 0; i < L; ++i) {
        const float q = static_cast<float>(i) * static_cast<float>(v) / static_cast<float>(L);
        const auto k = static_cast<size_t>(q);
        const float x = q - static_cast<float>(k);
        const float ym2 = at(k, -2), ym1 = at(k, -1), y0 = at(k, 0);
        const float y1 = at(k, 1), y2 = at(k, 2), y3 = at(k, 3);
        const float c1 = 2.0f * (ym2 - y2) + 16.0f * (y1 - ym1);
        const float c2 = 16.0f * (ym1 + y1) - ym2 - 30.0f * y0 - y2;
        const float c3 = -9.0f * ym2 + 39.0f * ym1 - 70.0f * y0 + 66.0f * y1 - 33.0f * y2 + 7.0f * y3;
        const float c4 = 13.0f * ym2 - 64.0f * ym1 + 126.0f * y0 - 124.0f * y1 + 61.0f * y2 - 12.0f * y3;
        const float c5 = 5.0f * (y3 - ym2) + 25.0f * (ym1 - y2) + 50.0f * (y1 - y0);
        // At x = 1 the terms of y1 add up to 24, those of y0 to -24 and the others to 0, so the
        // segment ends on y1, where the next begins.
        output[i] = y0 + (x / 24.0f) * (c1 + x * (c2 + x * (c3 + x * (c4 + x * c5))));
    }
}

float normalisationGain(const float* data, size_t length, bool energy) noexcept {
    if (energy) {
        double sum = 0.0;
        for (size_t i = 0; i < length; ++i)
            sum += static_cast<double>(data[i]) * static_cast<double>(data[i]);
        if (!(sum > 0.0))
            return 0.0f;
        const double d = -10.0 * std::log10(sum / 6.0);
        // An energy of 6 gives d = 0 and gain 1; an energy of 24 gives about -6 dB and gain 0.5.
        return d > -90.0 && d < 48.0 ? static_cast<float>(std::pow(10.0, d / 20.0)) : 0.0f;
    }
    float peak = 0.0f;
    for (size_t i = 0; i < length; ++i)
        peak = std::max(peak, std::fabs(data[i]));
    return peak > 0.0f && std::isfinite(peak) ? 1.0f / peak : 0.0f;
}

float rateCompensation(float processingRate, float fileRate, bool energyNormalised) noexcept {
    const float rate = fileRate > 0.0f ? fileRate : 44100.0f;
    if (!(processingRate > 0.0f) || !std::isfinite(processingRate) || !std::isfinite(rate))
        return 1.0f;
    const float ratio = rate / processingRate;
    // A 44,100 Hz file processed at 88,200 Hz gives 0.5, or about 0.707 after energy
    // normalisation.
    return energyNormalised ? std::sqrt(ratio) : ratio;
}

size_t wetLeadFrames(int64_t latencyBlock, float processingRate) noexcept {
    if (latencyBlock <= 0 || !(processingRate > 0.0f) || !std::isfinite(processingRate))
        return 0;
    // A block of 512 at 48 kHz gives a lag of 557, so a lead of 45 frames.
    const double lag = std::round(static_cast<double>(latencyBlock) * static_cast<double>(processingRate) / 44100.0);
    const double lead = lag - static_cast<double>(latencyBlock);
    // At most a second: a block or rate that is not sane adds no more than that.
    return lead > 0.0 ? static_cast<size_t>(std::min(lead, static_cast<double>(processingRate))) : 0;
}

void applyEnvelope(float* left, float* right, size_t length, const ImpulseEnvelope::Shape& shape,
                   size_t releaseStart) noexcept {
    ImpulseEnvelope envelope(shape);
    envelope.start();
    // With both pointers on the same data, a second multiplication would square the envelope.
    const bool twoChannels = right != nullptr && right != left;
    for (size_t i = 0; i < length; ++i) {
        // Released before the value is taken, so this sample is already the release's first step;
        // a `releaseStart` at or past `length` never releases.
        if (i == releaseStart)
            envelope.noteOff();
        const float value = envelope.next();
        left[i] *= value;
        if (twoChannels)
            right[i] *= value;
    }
}

} // namespace Dvk::Conv
