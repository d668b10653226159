#pragma once
// Dvk::Osc::SpectralTools: the conversions between one waveform cycle and its harmonic spectrum
// that the wavetable definitions are built on, and the plan of band-limited tables per MIDI note.
//
// A spectrum is two arrays of numBins floats: levels (magnitudes) and phases in turns. Bin k is
// harmonic k (bin 0 is DC) and sounds as level * cos(2 pi k t + 2 pi (phase - 0.5)) over the
// cycle t in [0, 1), so 0.5 is cosine phase. Analysis stores phases in [0.25, 1.25]: a sine
// comes out at 0.25 (or at the equal angle 1.25 when rounding leaves a tiny negative real part).
//
// Threading: stateless. analyseCycle and synthesizeCycle allocate scratch and run on the main
// thread (where definitions are built); maxHarmonics and planBandLimitedTables are pure.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/core/kernels/Fft.h"

namespace Dvk::Osc {

// The engine's power-of-two complex FFT, under the name the oscillators know it by: the one
// transform of the engine's shared kernels (the filter response display uses it as well).
using Fft = Halvern::Dsp::Fft;

} // namespace Dvk::Osc

namespace Dvk::Osc::SpectralTools {

// Level and phase of an empty bin.
constexpr float kSilentLevel = 0.0f;
constexpr float kCosinePhase = 0.5f;

// Highest frequency a band-limited table may contain. Fixed: it does not follow the processing
// sample rate.
constexpr float kBandLimitHz = 22050.0f;

constexpr int kNumNotes = 128;

// True for 1, 2, 4, ... (0 is not a power of two).
bool isPowerOfTwo(uint64_t value) noexcept;

// Analyses one cycle of `count` samples (a power of two) into numBins levels and phases.
// Levels are scaled so that the strongest bin among 1 .. numBins - 1 has level 1 (bin 0 is
// left out of that peak and only scaled with the rest); with no energy there they are stored
// unscaled. Bins at and above `count` (when numBins > count) are set silent.
// False, with levels and phases untouched, when count is not a power of two or above 2^31.
bool analyseCycle(const float* samples, uint64_t count, float* levels, float* phases,
                  uint64_t numBins);

// Synthesizes one cycle of `tableSize` samples (a power of two) from the first binCount bins of
// levels/phases; every higher bin is silent, which is what band-limits a table. binCount is
// capped at tableSize. The cycle is scaled to a peak absolute sample of 1; a silent spectrum
// gives all zeros. False, with the table zero-filled, when tableSize is not a power of two or
// above 2^30 (CycleSynthesizer::kMaxTableSize).
bool synthesizeCycle(float* table, uint64_t tableSize, const float* levels, const float* phases,
                     uint64_t binCount);

// How many harmonics of a note of the given frequency stay below the band limit:
// min(numBins, truncate(22050 / frequency + 0.05)) in single precision. A frequency that is not
// positive and finite gets numBins.
uint64_t maxHarmonics(float frequency, uint64_t numBins) noexcept;

// One band-limited table of a definition: the first note it serves, the bins it keeps and its
// number of samples.
struct BandLimitedTable {
    int firstNote = 0;
    uint64_t bins = 0;
    uint64_t size = 0;
};

struct BandLimitedPlan {
    std::vector<BandLimitedTable> tables;          // richest (lowest notes) first
    std::array<uint64_t, kNumNotes> noteTable{};   // index into tables for each MIDI note
};

struct BandLimitOptions {
    uint64_t tableSize = 2048;  // samples per table, a power of two
    uint64_t numBins = 128;     // bins of the spectrum
    int tablesPerOctave = 12;   // 1 .. 12; values outside are clamped into that range
    bool fixedTableSize = true; // false: tables starting at note 48 or above are shorter
    bool singleTable = true;    // one full-band table for every note
};

// Which tables to build and which note each table serves, given the frequency of every MIDI
// note (the engine's default tuning scale). A new table starts when at least
// 12 / tablesPerOctave semitones have passed since the last one and the note's harmonic count
// differs from the last table's. Without a fixed size, a table starting at note i >= 48 has
// tableSize >> ((i - 36) / 12) samples, never fewer than 1.
BandLimitedPlan planBandLimitedTables(const std::array<float, kNumNotes>& noteFrequencies,
                                      const BandLimitOptions& options);

} // namespace Dvk::Osc::SpectralTools
