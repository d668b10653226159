#include "engine/modules/oscillators/CycleSynthesizer.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/kernels/Fft.h"
#include "engine/modules/oscillators/HarmonicTools.h"

namespace Dvk::Osc::SpectralTools {

namespace {

constexpr uint64_t kCycleSynthesizerMaxTransformSize = uint64_t{1} << 31;
constexpr double kCycleSynthesizerTwoPi = 6.283185307179586;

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
    if (isPowerOfTwo(maxTableSize) && maxTableSize <= kCycleSynthesizerMaxTransformSize) {
        real.resize(maxTableSize);
        imaginary.resize(maxTableSize);
        scratch.resize(maxTableSize);
    }
}

bool CycleSynthesizer::synthesize(float* table, uint64_t tableSize, const float* levels, uint64_t binCount) {
    if (!isPowerOfTwo(tableSize) || tableSize > real.size()) {
        std::fill(table, table + tableSize, 0.0f);
        return false;
    }
    const uint64_t n = std::min({binCount, tableSize, static_cast<uint64_t>(cosines.size())});
    for (uint64_t k = 0; k < n; ++k) {
        real[k] = static_cast<float>(levels[k] * cosines[k]);
        imaginary[k] = static_cast<float>(levels[k] * sines[k]);
    }
    std::fill(real.begin() + static_cast<std::ptrdiff_t>(n), real.begin() + static_cast<std::ptrdiff_t>(tableSize), 0.0f);
    std::fill(imaginary.begin() + static_cast<std::ptrdiff_t>(n),
              imaginary.begin() + static_cast<std::ptrdiff_t>(tableSize), 0.0f);

    // The inverse transform scales by 1/N and normalises its real part already; the second
    // normalisation absorbs the rounding of the first.
    const auto size = static_cast<uint32_t>(tableSize);
    Halvern::Dsp::Fft::prepare(size);
    Halvern::Dsp::Fft::transform(Halvern::Dsp::Fft::forSize(size), real.data(), imaginary.data(), table, scratch.data(), true);
    float peak = 0.0f;
    for (uint64_t i = 0; i < tableSize; ++i)
        peak = std::max(peak, std::fabs(table[i]));
    if (peak > 0.0f) {
        const float normalise = 1.0f / peak;
        for (uint64_t i = 0; i < tableSize; ++i)
            table[i] *= normalise;
    }
    return true;
}

} // namespace Dvk::Osc::SpectralTools
