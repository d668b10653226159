#include "engine/modules/oscillators/CycleSynthesizer.h"

#include <algorithm>
#include <cmath>

#include "engine/modules/oscillators/HarmonicTools.h"

namespace Dvk::Osc::SpectralTools {

namespace {

constexpr double kCycleSynthesizerTwoPi = 6.283185307179586;

uint32_t log2Of(uint64_t powerOfTwo) noexcept {
    uint32_t bits = 0;
    while ((powerOfTwo >> bits) > 1)
        ++bits;
    return bits;
}

// The largest absolute sample; a NaN never replaces it (as with fmax). Eight running maxima,
// so that the loop runs on vector registers instead of one serial chain of comparisons.
float peakOf(const float* samples, uint64_t count) noexcept {
    constexpr uint64_t kLanes = 8;
    float lanes[kLanes] = {};
    uint64_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
        for (uint64_t j = 0; j < kLanes; ++j) {
            const float magnitude = std::fabs(samples[i + j]);
            lanes[j] = magnitude > lanes[j] ? magnitude : lanes[j];
        }
    float peak = 0.0f;
    for (; i < count; ++i) {
        const float magnitude = std::fabs(samples[i]);
        peak = magnitude > peak ? magnitude : peak;
    }
    for (float lane : lanes)
        peak = lane > peak ? lane : peak;
    return peak;
}

} // namespace

CycleSynthesizer::CycleSynthesizer(const float* phases, uint64_t numBins, uint64_t maxTableSize) {
    const uint64_t bins = std::min(numBins, maxTableSize);
    cosines.resize(bins);
    sines.resize(bins);
    for (uint64_t k = 0; k < bins; ++k) {
        const double angle = kCycleSynthesizerTwoPi * (static_cast<double>(phases[k]) - 0.5);
        cosines[k] = std::cos(angle);
        sines[k] = std::sin(angle);
    }
    if (isPowerOfTwo(maxTableSize) && maxTableSize <= kMaxTableSize) {
        capacity = maxTableSize;
        spectrum = Halvern::Dsp::FftwFloats(static_cast<size_t>(capacity) + 2);
        cycle = Halvern::Dsp::FftwFloats(static_cast<size_t>(capacity));
    }
}

const Halvern::Dsp::FftwRealTransform& CycleSynthesizer::transformFor(uint64_t size) {
    const Halvern::Dsp::FftwRealTransform*& kept = transforms[log2Of(size)];
    if (kept == nullptr)
        kept = &Halvern::Dsp::FftwRealTransform::forLength(static_cast<size_t>(size));
    return *kept;
}

bool CycleSynthesizer::synthesize(float* table, uint64_t tableSize, const float* levels, uint64_t binCount) {
    if (!isPowerOfTwo(tableSize) || tableSize > capacity) {
        std::fill(table, table + tableSize, 0.0f);
        return false;
    }
    const uint64_t n = std::min({binCount, tableSize, static_cast<uint64_t>(cosines.size())});
    float* bins = spectrum.data();
    float* samples = cycle.data();
    auto binReal = [&](uint64_t k) { return static_cast<float>(levels[k] * cosines[k]); };
    auto binImaginary = [&](uint64_t k) { return static_cast<float>(levels[k] * sines[k]); };

    if (tableSize == 1) {
        // One sample: DC alone.
        samples[0] = n > 0 ? binReal(0) : 0.0f;
    } else {
        // Twice the cycle (see the header): DC and Nyquist doubled, bin k < N / 2 as it is, bin
        // k > N / 2 conjugated onto bin N - k.
        const uint64_t half = tableSize / 2;
        const uint64_t below = std::min(n, half);
        for (uint64_t k = 1; k < below; ++k) {
            bins[2 * k] = binReal(k);
            bins[2 * k + 1] = binImaginary(k);
        }
        std::fill(bins + 2 * std::max<uint64_t>(below, 1), bins + 2 * half + 2, 0.0f);
        bins[0] = n > 0 ? 2.0f * binReal(0) : 0.0f;
        bins[1] = 0.0f;
        for (uint64_t k = half; k < n; ++k) {
            if (k == half) {
                bins[2 * half] += 2.0f * binReal(k);
            } else {
                bins[2 * (tableSize - k)] += binReal(k);
                bins[2 * (tableSize - k) + 1] -= binImaginary(k);
            }
        }
        transformFor(tableSize).backward(bins, samples);
    }

    // Scaled to a peak of 1, then once more, which absorbs the rounding of the first scaling.
    // Rounding is monotonic, so the first scaling's peak is the scaled peak itself, and both
    // scalings run in one pass (with the same bits as two). A silent cycle stays as it is.
    const float peak = peakOf(samples, tableSize);
    if (!(peak > 0.0f)) {
        std::copy_n(samples, tableSize, table);
        return true;
    }
    const float scale = 1.0f / peak;
    const float rounded = peak * scale;
    if (rounded == 1.0f || !(rounded > 0.0f)) {
        for (uint64_t i = 0; i < tableSize; ++i)
            table[i] = samples[i] * scale;
    } else {
        const float normalise = 1.0f / rounded;
        for (uint64_t i = 0; i < tableSize; ++i)
            table[i] = samples[i] * scale * normalise;
    }
    return true;
}

} // namespace Dvk::Osc::SpectralTools
