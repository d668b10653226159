/*
 * Turns one waveform cycle into levels and phases, turns a spectrum back into a cycle, and plans
 * how many band-limited tables a set of notes needs. Analysis runs a forward FFT and normalizes
 * its bins; synthesis hands the bins to CycleSynthesizer. The planner only does arithmetic: it
 * gives each table a bin count from maxHarmonics and a sample count, the values synthesizeCycle
 * takes as binCount and tableSize.
 */
#include "engine/modules/oscillators/HarmonicTools.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/modules/oscillators/CycleSynthesizer.h"

namespace Dvk::Osc::SpectralTools {

namespace {

// The largest power of two that a uint32_t holds, so the casts of count to the FFT's 32-bit size
// lose nothing.
constexpr uint64_t kHarmonicToolsMaxTransformSize = uint64_t{1} << 31;
constexpr double kHarmonicToolsTwoPi = 6.283185307179586;

} // namespace

bool isPowerOfTwo(uint64_t value) noexcept { return value != 0 && (value & (value - 1)) == 0; }

bool analyseCycle(const float* samples, uint64_t count, float* levels, float* phases,
                  uint64_t numBins) {
    if (!isPowerOfTwo(count) || count > kHarmonicToolsMaxTransformSize)
        return false;

    std::vector<float> re(count), im(count);
    if (count <= Fft::kMaxPreparedSize)
        Fft::prepare(static_cast<uint32_t>(count));
    Fft::transform(Fft::forSize(static_cast<uint32_t>(count)), samples, nullptr, re.data(), im.data(), false);

    const uint64_t usedBins = std::min(numBins, count);
    std::vector<float> magnitude(usedBins);
    float peak = 0.0f;
    for (uint64_t k = 0; k < usedBins; ++k) {
        magnitude[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        // Bin 0 is kept out of the peak so that a DC offset cannot push down the levels of the
        // audible harmonics.
        if (k >= 1)
            peak = std::max(peak, magnitude[k]);
    }
    const float scale = peak > 0.0f ? 1.0f / peak : 1.0f;

    for (uint64_t k = 0; k < usedBins; ++k) {
        // The real part is the first argument: a cosine (real bin) lands at p = 0.75, which the
        // shift below stores as 0.5.
        const double p = static_cast<double>(std::atan2(re[k], im[k])) / kHarmonicToolsTwoPi + 0.5;
        // With p in 0 .. 1, a lies in -0.25 .. 0.75 and the stored phase in 0.25 .. 1.25. A sine
        // has re = 0 and im < 0, so p = 1, a = 0.75 and the phase is 0.25.
        double a = p - 0.25;
        if (a < -1.0)
            a += 1.0;
        levels[k] = magnitude[k] * scale;
        phases[k] = static_cast<float>(1.0 - a);
    }
    for (uint64_t k = usedBins; k < numBins; ++k) {
        levels[k] = kSilentLevel;
        phases[k] = kCosinePhase;
    }
    return true;
}

bool synthesizeCycle(float* table, uint64_t tableSize, const float* levels, const float* phases,
                     uint64_t binCount) {
    if (!isPowerOfTwo(tableSize) || tableSize > CycleSynthesizer::kMaxTableSize) {
        std::fill(table, table + tableSize, 0.0f);
        return false;
    }
    CycleSynthesizer synthesizer(phases, std::min(binCount, tableSize), tableSize);
    return synthesizer.synthesize(table, tableSize, levels, binCount);
}

uint64_t maxHarmonics(float frequency, uint64_t numBins) noexcept {
    // The negated comparison also catches NaN.
    if (!(frequency > 0.0f) || !std::isfinite(frequency))
        return numBins;
    // The 0.05 lets a ratio just under a whole number count as that number: 49.96 gives 50, while
    // 440 Hz gives 50.16 and also 50.
    const float harmonics = kBandLimitHz / frequency + 0.05f;
    // Compare before converting: a very low frequency would overflow the integer.
    if (!(harmonics < static_cast<float>(numBins)))
        return numBins;
    return std::min(numBins, static_cast<uint64_t>(harmonics));
}

BandLimitedPlan planBandLimitedTables(const std::array<float, kNumNotes>& noteFrequencies,
                                      const BandLimitOptions& options) {
    BandLimitedPlan plan;
    if (options.singleTable) {
        plan.tables.push_back({0, options.numBins, options.tableSize});
        return plan;
    }

    // tablesPerOctave is clamped so the step below never divides by zero.
    const int step = 12 / std::clamp(options.tablesPerOctave, 1, 12);
    // These start values make note 0 pass both tests below, so a table exists before noteTable
    // takes size() - 1.
    int lastNote = -12;
    int64_t lastCount = -1;
    for (int note = 0; note < kNumNotes; ++note) {
        const uint64_t count = maxHarmonics(noteFrequencies[static_cast<size_t>(note)],
                                            options.numBins);
        if (note - lastNote >= step && static_cast<int64_t>(count) != lastCount) {
            uint64_t size = options.tableSize;
            // With 2048 samples, a table starting at note 48 gets 1024 and one starting at note 60
            // gets 512.
            if (note >= 48 && !options.fixedTableSize)
                size = std::max<uint64_t>(1, size >> ((note - 36) / 12));
            plan.tables.push_back({note, count, size});
            lastNote = note;
            lastCount = static_cast<int64_t>(count);
        }
        plan.noteTable[static_cast<size_t>(note)] = plan.tables.size() - 1;
    }
    return plan;
}

} // namespace Dvk::Osc::SpectralTools
