#include "engine/modules/oscillators/HarmonicProcessors.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/modules/oscillators/HarmonicTools.h"

namespace Dvk::Osc {

namespace SpectralProcessors {

namespace {

constexpr double kHarmonicProcessorsHalfPi = 1.5707963267948966;

template <typename Predicate>
void clearWhere(SpectrumView spectrum, uint64_t first, uint64_t end, Predicate keep) noexcept {
    end = std::min(end, spectrum.numBins);
    for (uint64_t i = first; i < end; ++i) {
        if (keep(i))
            continue;
        spectrum.levels[i] = SpectralTools::kSilentLevel;
        spectrum.phases[i] = SpectralTools::kCosinePhase;
    }
}

} // namespace

void clearAll(SpectrumView spectrum, uint64_t first, uint64_t end) noexcept {
    clearWhere(spectrum, first, end, [](uint64_t) { return false; });
}

void clearOdds(SpectrumView spectrum, uint64_t first, uint64_t end) noexcept {
    clearWhere(spectrum, first, end, [](uint64_t i) { return (i & 1u) == 0; });
}

void clearEvens(SpectrumView spectrum, uint64_t first, uint64_t end) noexcept {
    clearWhere(spectrum, first, end, [](uint64_t i) { return (i & 1u) != 0; });
}

void removeRipples(SpectrumView spectrum, uint64_t first, uint64_t end) noexcept {
    // n is the requested width even when end is capped, so the taper keeps its shape.
    if (first >= end)
        return;
    const uint64_t n = end - first;
    end = std::min(end, spectrum.numBins);
    // The position is summed in single precision, the cosine taken in double and squared in
    // single precision, so repeated edits land on the same levels every time.
    const float step = 1.0f / static_cast<float>(n);
    float position = 0.0f;
    for (uint64_t i = first; i < end; ++i) {
        const auto c = static_cast<float>(std::cos(static_cast<double>(position) * kHarmonicProcessorsHalfPi));
        spectrum.levels[i] *= c * c;
        position += step;
    }
}

void warpX(const float*, uint64_t, float, float) noexcept {}
void warpY(const float*, uint64_t, float, float) noexcept {}

} // namespace SpectralProcessors

SpectralProcessorRegistry::SpectralProcessorRegistry() {
    insert("Clear all", &SpectralProcessors::clearAll);
    insert("Clear odds", &SpectralProcessors::clearOdds);
    insert("Clear evens", &SpectralProcessors::clearEvens);
    insert("Remove ripples", &SpectralProcessors::removeRipples);
}

void SpectralProcessorRegistry::insert(const char* name, SpectralProcessor processor) {
    std::string key = name;
    add(key, processor); // no renaming function: a taken name keeps its first processor
}

WaveformProcessorRegistry::WaveformProcessorRegistry() {
    insert("WarpX", &SpectralProcessors::warpX);
    insert("WarpY", &SpectralProcessors::warpY);
}

void WaveformProcessorRegistry::insert(const char* name, WaveformProcessor processor) {
    std::string key = name;
    add(key, processor);
}

} // namespace Dvk::Osc
