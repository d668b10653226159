#pragma once
// Named editing processors of a wavetable definition, kept in two registries:
// - SpectralProcessorRegistry: "Clear all", "Clear odds", "Clear evens", "Remove ripples", each
//   changing the levels and phases of a range [first, end) of bins;
// - WaveformProcessorRegistry: "WarpX", "WarpY", which take a single-cycle table and two
//   amounts and have no effect.
// The processors work on a view of a definition's spectrum arrays, so the definition's own
// member entries forward to them. Nothing is rebuilt: the caller publishes the edited spectrum
// as for any spectrum change.
//
// Threading: processors change a spectrum, so they run on the main thread and only on a
// definition that no voice reads. The registries are not locked; they are filled once by their
// constructors and only read afterwards.

#include <cstdint>

#include "framework/core/Registry.h"

namespace Dvk::Osc {

// The spectrum a processor edits: numBins levels and numBins phases (in turns).
struct SpectrumView {
    float* levels = nullptr;
    float* phases = nullptr;
    uint64_t numBins = 0;
};

namespace SpectralProcessors {

// Each processor changes only bins i with first <= i < end; end is capped at numBins, and
// nothing happens when first >= end.
void clearAll(SpectrumView spectrum, uint64_t first, uint64_t end) noexcept;
void clearOdds(SpectrumView spectrum, uint64_t first, uint64_t end) noexcept;  // bin 1 is odd
void clearEvens(SpectrumView spectrum, uint64_t first, uint64_t end) noexcept; // bin 0 is even
// level *= cos^2((i - first) / n * pi/2), n = end - first: 1 at first, falling towards 0 at end.
// Phases are not changed.
void removeRipples(SpectrumView spectrum, uint64_t first, uint64_t end) noexcept;

// Waveform processors: accepted and ignored.
void warpX(const float* table, uint64_t size, float x, float y) noexcept;
void warpY(const float* table, uint64_t size, float x, float y) noexcept;

} // namespace SpectralProcessors

using SpectralProcessor = void (*)(SpectrumView, uint64_t first, uint64_t end);
using WaveformProcessor = void (*)(const float* table, uint64_t size, float x, float y);

// Name -> spectral processor, filled with the four entries above on construction.
class SpectralProcessorRegistry : public Halvern::Registry<SpectralProcessor> {
public:
    SpectralProcessorRegistry();
    ~SpectralProcessorRegistry() override = default;

private:
    void insert(const char* name, SpectralProcessor processor); // first value of a name wins
};

// Name -> waveform processor, filled with "WarpX" and "WarpY" on construction.
class WaveformProcessorRegistry : public Halvern::Registry<WaveformProcessor> {
public:
    WaveformProcessorRegistry();
    ~WaveformProcessorRegistry() override = default;

private:
    void insert(const char* name, WaveformProcessor processor); // first value of a name wins
};

} // namespace Dvk::Osc
