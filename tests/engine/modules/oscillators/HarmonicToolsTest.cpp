/*
 * Checks the conversion between one cycle of samples and its spectrum of levels and phases, and
 * the plan that gives notes their band-limited tables. Expected cycles come from direct sums of
 * cosines and expected harmonics from a plain transform, so the tested code is not measured
 * against itself. Analysis scales levels to the strongest harmonic above DC and synthesis scales
 * the table to peak one, so comparisons are made on proportions or after the same scaling. The
 * plan tests build on the harmonic count per frequency, which decides where a new table starts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp/core/kernels/Fft.h"
#include "engine/modules/oscillators/HarmonicTools.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Dvk::Osc;
using namespace Dvk::Osc::SpectralTools;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// One cycle of sum_k level_k * cos(2 pi k t + 2 pi (phase_k - 0.5)): the meaning of a spectrum.
std::vector<float> cycleFromSpectrum(size_t n, const std::vector<float>& levels,
                                     const std::vector<float>& phases) {
    // The sum is done directly in doubles and rounded to float once at the end; slow, but
    // independent of any FFT. A phase of 0.5 adds no angle and gives a cosine, 0.25 turns back a
    // quarter and gives a sine.
    std::vector<float> out(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (size_t k = 0; k < levels.size(); ++k)
            sum += levels[k] * std::cos(kTwoPi * k * i / n + kTwoPi * (phases[k] - 0.5));
        out[i] = static_cast<float>(sum);
    }
    return out;
}

// The same phase as a fraction of a turn in [0, 1).
double wrapTurn(double phase) { return phase - std::floor(phase); }

// The shorter way round the circle, so that equal angles written differently compare as equal:
// 0.98 and 0.03 differ by 0.95 one way and 0.05 the other, and 0.05 is returned.
double turnDistance(double a, double b) {
    const double d = wrapTurn(a - b);
    return std::min(d, 1.0 - d);
}

float peakOf(const std::vector<float>& v) {
    float peak = 0.0f;
    for (float x : v)
        peak = std::max(peak, std::fabs(x));
    return peak;
}

// Magnitudes of the harmonics of a real cycle.
std::vector<float> harmonicMagnitudes(const std::vector<float>& cycle) {
    // The magnitudes keep whatever scale the transform has, so callers should use ratios. The
    // cycle is real, so the upper half mirrors the lower one and is worth no separate check.
    std::vector<float> re(cycle.size()), im(cycle.size()), mag(cycle.size());
    Halvern::Dsp::Fft::transform(Halvern::Dsp::Fft::forSize(uint32_t(cycle.size())), cycle.data(), nullptr, re.data(),
                   im.data(), false);
    for (size_t k = 0; k < cycle.size(); ++k)
        mag[k] = std::hypot(re[k], im[k]);
    return mag;
}

// Equal temperament, A4 = 440 Hz: the engine's default tuning scale.
std::array<float, kNumNotes> equalTemperament() {
    // Note 69 gives 440 Hz and note 53, 16 semitones lower, gives 174.614 Hz, the first note whose
    // harmonic count drops below 128 in the plans tested below.
    std::array<float, kNumNotes> f{};
    for (int i = 0; i < kNumNotes; ++i)
        f[size_t(i)] = static_cast<float>(440.0 * std::pow(2.0, (i - 69) / 12.0));
    return f;
}

} // namespace

TEST(SpectralTools, AnalysingCosineAndSineRecoversBinOneAndItsPhase) {
    const size_t n = 2048;
    std::vector<float> cosine(n), sine(n);
    for (size_t i = 0; i < n; ++i) {
        cosine[i] = static_cast<float>(std::cos(kTwoPi * i / n));
        sine[i] = static_cast<float>(std::sin(kTwoPi * i / n));
    }
    // The fill of -1 lies outside the phase range checked at the end, so a phase that analysis
    // never wrote is caught there.
    std::vector<float> levels(128, -1.0f), phases(128, -1.0f);

    ASSERT_TRUE(analyseCycle(cosine.data(), n, levels.data(), phases.data(), 128));
    EXPECT_NEAR(levels[1], 1.0f, 1e-6f);
    EXPECT_NEAR(phases[1], 0.5f, 1e-6f);
    for (size_t k = 0; k < 128; ++k) {
        if (k != 1) {
            EXPECT_LT(levels[k], 1e-5f) << "bin " << k;
        }
    }

    ASSERT_TRUE(analyseCycle(sine.data(), n, levels.data(), phases.data(), 128));
    EXPECT_NEAR(levels[1], 1.0f, 1e-6f);
    // A quarter turn behind the cosine: 0.25, or the equal angle 1.25 when rounding leaves a
    // tiny negative real part.
    EXPECT_TRUE(std::fabs(phases[1] - 0.25f) < 1e-5f || std::fabs(phases[1] - 1.25f) < 1e-5f)
        << phases[1];
    // Phases span one turn starting at 0.25. This holds for the silent bins too, whose angle is
    // only rounding noise.
    for (size_t k = 0; k < 128; ++k)
        EXPECT_TRUE(phases[k] >= 0.25f - 1e-6f && phases[k] <= 1.25f + 1e-6f) << "bin " << k;
}

TEST(SpectralTools, AnalysisRecoversLevelsAndPhasesOfAMixtureScaledToStrongestHarmonic) {
    const size_t n = 256;
    const std::vector<float> levels = {0.0f, 0.5f, 0.0f, 2.0f, 0.25f, 0.0f, 1.0f, 0.125f};
    const std::vector<float> phases = {0.5f, 0.3f, 0.5f, 0.9f, 0.05f, 0.5f, 0.62f, 0.77f};
    const auto cycle = cycleFromSpectrum(n, levels, phases);

    // Four more bins are asked for than the mixture has, and these must come out silent.
    std::vector<float> gotLevels(12), gotPhases(12);
    ASSERT_TRUE(analyseCycle(cycle.data(), n, gotLevels.data(), gotPhases.data(), 12));
    for (size_t k = 0; k < 12; ++k) {
        // Halving follows from bin 3 at level 2.0 becoming 1: bin 1 goes from 0.5 to 0.25 and bin
        // 6 from 1.0 to 0.5.
        const float expected = k < levels.size() ? levels[k] / 2.0f : 0.0f; // bin 3 is the peak
        EXPECT_NEAR(gotLevels[k], expected, 1e-5f) << "bin " << k;
        // A silent bin has no meaningful phase, so only sounding ones are compared. They are
        // compared round the circle, because a phase such as 0.05 lies below the range that starts
        // at 0.25 and may return as 1.05.
        if (expected > 0.0f) {
            EXPECT_LT(turnDistance(gotPhases[k], phases[k]), 1e-5) << "bin " << k;
        }
    }
}

TEST(SpectralTools, SynthesisRebuildsTheAnalysedCycleAtPeakOne) {
    const size_t n = 1024;
    const std::vector<float> levels = {0.0f, 1.0f, 0.3f, 0.0f, 0.7f};
    const std::vector<float> phases = {0.5f, 0.25f, 0.8f, 0.5f, 0.4f};
    auto cycle = cycleFromSpectrum(n, levels, phases);
    // Synthesis always scales to peak one, so the reference is brought to the same peak before the
    // two cycles are compared sample by sample.
    const float peak = peakOf(cycle);
    for (auto& x : cycle)
        x /= peak;

    std::vector<float> gotLevels(64), gotPhases(64), rebuilt(n);
    ASSERT_TRUE(analyseCycle(cycle.data(), n, gotLevels.data(), gotPhases.data(), 64));
    ASSERT_TRUE(synthesizeCycle(rebuilt.data(), n, gotLevels.data(), gotPhases.data(), 64));
    EXPECT_NEAR(peakOf(rebuilt), 1.0f, 1e-6f);
    for (size_t i = 0; i < n; ++i)
        EXPECT_NEAR(rebuilt[i], cycle[i], 2e-5f) << "sample " << i;
}

TEST(SpectralTools, ConstantInputKeepsUnscaledDcAndRebuildsToConstantOne) {
    const size_t n = 64;
    // The DC bin is the plain sum of the samples, 64 * 0.25 = 16. Synthesis divides by the peak
    // again, which is why the rebuilt constant is 1 and not 0.25.
    const std::vector<float> constant(n, 0.25f);
    std::vector<float> levels(16), phases(16), rebuilt(n);
    ASSERT_TRUE(analyseCycle(constant.data(), n, levels.data(), phases.data(), 16));
    // No energy above DC: the levels stay unscaled (scale 1).
    EXPECT_NEAR(levels[0], 0.25f * n, 1e-4f);
    EXPECT_NEAR(phases[0], 0.5f, 1e-6f);
    ASSERT_TRUE(synthesizeCycle(rebuilt.data(), n, levels.data(), phases.data(), 16));
    for (float x : rebuilt)
        EXPECT_NEAR(x, 1.0f, 1e-6f);

    // Without the DC bin (a definition's removeDC) the same spectrum is silent, not a division
    // by zero.
    levels[0] = 0.0f;
    ASSERT_TRUE(synthesizeCycle(rebuilt.data(), n, levels.data(), phases.data(), 16));
    for (float x : rebuilt)
        EXPECT_EQ(x, 0.0f);
}

TEST(SpectralTools, AnalysisSetsBinsBeyondTheCycleSilent) {
    const std::vector<float> cycle = {1.0f, 0.0f, -1.0f, 0.0f};
    // A cycle of 4 samples has bins 0 to 3 only. The fill of 3 shows whether bins 4 to 7 are
    // really written as silent or just left alone.
    std::vector<float> levels(8, 3.0f), phases(8, 3.0f);
    ASSERT_TRUE(analyseCycle(cycle.data(), 4, levels.data(), phases.data(), 8));
    EXPECT_NEAR(levels[1], 1.0f, 1e-6f);
    for (size_t k = 4; k < 8; ++k) {
        EXPECT_EQ(levels[k], 0.0f);
        EXPECT_EQ(phases[k], 0.5f);
    }
}

TEST(SpectralTools, RejectsSizesThatAreNotPowersOfTwo) {
    // The fill of 7 tells an untouched buffer from a written one. The two functions fail
    // differently: analysis leaves its outputs as they were, synthesis returns a zeroed table. A
    // size of 0 is refused like 12.
    std::vector<float> cycle(12, 1.0f), levels(4, 7.0f), phases(4, 7.0f), table(12, 7.0f);
    EXPECT_FALSE(analyseCycle(cycle.data(), 12, levels.data(), phases.data(), 4));
    EXPECT_FALSE(analyseCycle(cycle.data(), 0, levels.data(), phases.data(), 4));
    EXPECT_EQ(levels[0], 7.0f);
    EXPECT_EQ(phases[3], 7.0f);
    EXPECT_FALSE(synthesizeCycle(table.data(), 12, levels.data(), phases.data(), 4));
    EXPECT_TRUE(std::all_of(table.begin(), table.end(), [](float x) { return x == 0.0f; }));
}

// A table built with n bins holds harmonics 0 .. n-1 of the spectrum in their proportions and
// nothing above them.
struct BandLimitCase {
    // The bin count includes DC, so 2 bins in a table of 16 samples leave harmonic 1 alone.
    uint64_t tableSize;
    uint64_t bins;
};

class SpectralToolsBandLimit : public ::testing::TestWithParam<BandLimitCase> {};

TEST_P(SpectralToolsBandLimit, TableKeepsOnlyTheFirstBins) {
    const auto [size, bins] = GetParam();
    const size_t numBins = 128;
    std::vector<float> levels(numBins), phases(numBins);
    for (size_t k = 0; k < numBins; ++k) {
        levels[k] = k == 0 ? 0.0f : 1.0f / float(k); // a sawtooth-like spectrum
        // The phases run up to 0.5 + 4 * 0.37 = 1.98, past a whole turn, and must not change the
        // magnitudes.
        phases[k] = 0.5f + 0.37f * float(k % 5);
    }
    std::vector<float> table(size);
    ASSERT_TRUE(synthesizeCycle(table.data(), size, levels.data(), phases.data(), bins));
    EXPECT_NEAR(peakOf(table), 1.0f, 1e-6f);

    const auto magnitude = harmonicMagnitudes(table);
    const uint64_t kept = std::min<uint64_t>(bins, size);
    // Dividing by harmonic 1 cancels both the peak scaling of the synthesis and the scale of the
    // transform, leaving the 1 / k proportions: harmonic 4 must read 0.25.
    const float reference = magnitude[1];
    ASSERT_GT(reference, 0.0f);
    // The loop goes on to half the table size, past the last kept bin, so that leftovers above the
    // limit are seen. Levels are read up to kept - 1, so a new case must not ask for more than
    // numBins bins.
    for (uint64_t k = 1; k <= size / 2; ++k) {
        const float expected = k < kept ? levels[k] / levels[1] : 0.0f;
        EXPECT_NEAR(magnitude[k] / reference, expected, 1e-4f) << "harmonic " << k;
    }
}

// These are pairs the one-table-per-octave plan below also arrives at, such as 126 bins in 1024
// samples, except for 2048 samples, which is its full-band table.
INSTANTIATE_TEST_SUITE_P(NotesAndSizes, SpectralToolsBandLimit,
                         ::testing::Values(BandLimitCase{2048, 128}, BandLimitCase{1024, 126},
                                           BandLimitCase{512, 63}, BandLimitCase{64, 7},
                                           BandLimitCase{16, 2}));

// A synthesized table is the exact cycle of its bins (a double-precision sum of cosines, scaled
// to peak 1) up to float rounding, for bright spectra in every table size a definition uses and
// for bin counts up to the whole table (bins from N / 2 on fold back as cosines do).
TEST(SpectralTools, SynthesisMatchesTheExactCycleToFloatRounding) {
    struct Case {
        uint64_t size;
        uint64_t bins;
    };
    // The fold shows in the case of 64 samples and 40 bins: bin 39 lands on harmonic 25 with its
    // angle mirrored.
    const Case cases[] = {{2048, 160}, {2048, 3}, {1024, 512}, {1024, 126}, {256, 256},
                          {64, 40},     {16, 2},      {2, 2},    {1, 1}};
    uint32_t seed = 1;
    auto random = [&seed] {
        // The unsigned product wraps by definition, so the sequence is the same on each run.
        // Dropping the low 8 bits leaves 24, which a float holds exactly, so the result stays
        // below 1.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    for (const auto& [size, bins] : cases) {
        std::vector<float> levels(bins), phases(bins);
        for (uint64_t k = 0; k < bins; ++k) {
            levels[k] = random() / static_cast<float>(k + 1);
            phases[k] = 0.25f + random();
        }
        std::vector<float> table(size);
        ASSERT_TRUE(synthesizeCycle(table.data(), size, levels.data(), phases.data(), bins));
        std::vector<double> exact(size);
        double peak = 0.0;
        for (uint64_t i = 0; i < size; ++i) {
            // The product k * i is reduced modulo the size while still a whole number, which keeps
            // the angle within one turn and the cosine accurate: k = 511, i = 1023 and size 1024
            // give 513.
            for (uint64_t k = 0; k < bins; ++k)
                exact[i] += levels[k] * std::cos(kTwoPi * double(k * i % size) / double(size) +
                                                 kTwoPi * (double(phases[k]) - 0.5));
            peak = std::max(peak, std::fabs(exact[i]));
        }
        // The comparison divides by this peak. With few samples the cosines could nearly cancel,
        // above all in the case of one sample and one bin.
        ASSERT_GT(peak, 0.0);
        double error = 0.0;
        for (uint64_t i = 0; i < size; ++i)
            error = std::max(error, std::fabs(double(table[i]) - exact[i] / peak));
        EXPECT_LT(error, 5e-7) << size << " samples, " << bins << " bins";
        EXPECT_NEAR(peakOf(table), 1.0f, 1e-6f) << size << " samples, " << bins << " bins";
    }
}

TEST(SpectralTools, MaxHarmonicsFollowsTheFixedBandLimit) {
    // The counts fit 22050 / frequency + 0.05 with the fraction dropped: 440 Hz gives 50.16 and so
    // 50, 11839.822 Hz gives 1.91 and so 1.
    EXPECT_EQ(maxHarmonics(440.0f, 128), 50u);
    EXPECT_EQ(maxHarmonics(174.61411f, 128), 126u); // note 53
    EXPECT_EQ(maxHarmonics(11175.303f, 128), 2u);   // note 125: 1.973 + 0.05 rounds up to 2
    EXPECT_EQ(maxHarmonics(11839.822f, 128), 1u);   // note 126
    // No harmonic fits at this frequency, so the count can be 0 and callers must not assume at
    // least one.
    EXPECT_EQ(maxHarmonics(30000.0f, 128), 0u);
    EXPECT_EQ(maxHarmonics(8.1758f, 128), 128u);
    // Frequencies with no meaning, or so low that the count would overflow, get every bin.
    EXPECT_EQ(maxHarmonics(0.0f, 64), 64u);
    EXPECT_EQ(maxHarmonics(-5.0f, 64), 64u);
    EXPECT_EQ(maxHarmonics(1e-30f, 64), 64u);
    // NaN fails ordinary comparisons, and converting it to an integer is undefined, so it needs
    // its own way to the full count.
    EXPECT_EQ(maxHarmonics(std::numeric_limits<float>::quiet_NaN(), 64), 64u);
}

TEST(SpectralTools, PlanWithTwelveTablesPerOctaveAndShrinkingSizes) {
    BandLimitOptions options;
    options.singleTable = false;
    options.fixedTableSize = false;
    options.tablesPerOctave = 12;
    const auto plan = planBandLimitedTables(equalTemperament(), options);

    // Twelve tables per octave offer a table to each note, but one is made only where the bin
    // count changes. Notes 126 and 127 both have 1 bin and share table 51, which is how 128 notes
    // come down to 52 tables.
    ASSERT_EQ(plan.tables.size(), 52u);
    for (int note = 0; note <= 52; ++note)
        EXPECT_EQ(plan.noteTable[size_t(note)], 0u) << note;
    EXPECT_EQ(plan.tables[0].bins, 128u);
    EXPECT_EQ(plan.tables[0].size, 2048u);
    const auto& table53 = plan.tables[plan.noteTable[53]];
    EXPECT_EQ(table53.firstNote, 53);
    EXPECT_EQ(table53.bins, 126u);
    EXPECT_EQ(table53.size, 1024u);
    EXPECT_EQ(plan.tables[plan.noteTable[54]].bins, 119u);
    EXPECT_EQ(plan.tables[plan.noteTable[55]].bins, 112u);
    EXPECT_EQ(plan.tables.back().firstNote, 126);
    EXPECT_EQ(plan.tables.back().bins, 1u);
    EXPECT_EQ(plan.tables.back().size, 16u);
    EXPECT_EQ(plan.noteTable[127], 51u);
}

TEST(SpectralTools, PlanWithOneTablePerOctaveStartsWhereTheCountChanges) {
    BandLimitOptions options;
    options.singleTable = false;
    options.fixedTableSize = false;
    options.tablesPerOctave = 1;
    const auto plan = planBandLimitedTables(equalTemperament(), options);

    const std::vector<int> firstNotes = {0, 53, 65, 77, 89, 101, 113, 125};
    // A table serves the following notes with the count of its first note: note 64 still uses the
    // 126 bins of note 53, and note 65 starts the table of 63.
    const std::vector<uint64_t> bins = {128, 126, 63, 31, 15, 7, 3, 2};
    // Sizes halve from table to table yet leave at least 8 samples per bin: 1024 for 126 bins, 16
    // for 2.
    const std::vector<uint64_t> sizes = {2048, 1024, 512, 256, 128, 64, 32, 16};
    ASSERT_EQ(plan.tables.size(), firstNotes.size());
    for (size_t t = 0; t < firstNotes.size(); ++t) {
        EXPECT_EQ(plan.tables[t].firstNote, firstNotes[t]) << "table " << t;
        EXPECT_EQ(plan.tables[t].bins, bins[t]) << "table " << t;
        EXPECT_EQ(plan.tables[t].size, sizes[t]) << "table " << t;
    }
    // Notes 12 to 52 make no table (same count as the first), so the second starts at 53.
    for (int note = 0; note < 53; ++note)
        EXPECT_EQ(plan.noteTable[size_t(note)], 0u) << note;
    EXPECT_EQ(plan.noteTable[64], 1u);
    EXPECT_EQ(plan.noteTable[65], 2u);
    EXPECT_EQ(plan.noteTable[127], 7u);
}

TEST(SpectralTools, PlanSingleTableFixedSizesAndOutOfRangeOptions) {
    BandLimitOptions options; // defaults: one full-band table
    auto plan = planBandLimitedTables(equalTemperament(), options);
    ASSERT_EQ(plan.tables.size(), 1u);
    EXPECT_EQ(plan.tables[0].bins, 128u);
    EXPECT_EQ(plan.tables[0].size, 2048u);
    EXPECT_TRUE(std::all_of(plan.noteTable.begin(), plan.noteTable.end(),
                            [](uint64_t t) { return t == 0; }));

    options.singleTable = false; // fixed sizes: every table keeps tableSize
    plan = planBandLimitedTables(equalTemperament(), options);
    for (const auto& table : plan.tables)
        EXPECT_EQ(table.size, 2048u);

    // A small table size is never shifted down to an empty table, and a tables-per-octave
    // value outside 1..12 is clamped instead of dividing by zero.
    options.fixedTableSize = false;
    // With eight tables at one per octave, 64 halved seven times would reach 0 in whole numbers,
    // so the size needs a floor.
    options.tableSize = 64;
    options.tablesPerOctave = 0;
    plan = planBandLimitedTables(equalTemperament(), options);
    ASSERT_FALSE(plan.tables.empty());
    for (const auto& table : plan.tables)
        EXPECT_GE(table.size, 1u);
    for (uint64_t index : plan.noteTable)
        EXPECT_LT(index, plan.tables.size());
}

} // namespace ZORV_TEST_FILE
