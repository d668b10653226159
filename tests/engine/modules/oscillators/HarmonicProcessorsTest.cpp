/*
 * Runs the named spectrum processors on a 16-bin spectrum and compares the result with an
 * untouched copy, so a write outside the requested half-open range shows up as well as a wrong
 * value inside it. The clearing processors are fetched from the registry by name and driven by a
 * table of ranges, while the cosine taper is called directly. A last test holds the registries to
 * their names and to their answers for unknown and repeated ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/modules/oscillators/HarmonicProcessors.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Dvk::Osc;

namespace {

// A spectrum of 16 bins with distinct levels and phases.
struct Bins {
    std::vector<float> levels, phases;
    Bins() {
        for (int i = 0; i < 16; ++i) {
            levels.push_back(1.0f + float(i));
            phases.push_back(0.1f + 0.01f * float(i));
        }
    }
    // The view holds raw pointers into the two vectors, so it must not outlive the Bins object.
    SpectrumView view() { return {levels.data(), phases.data(), levels.size()}; }
};

struct ClearCase {
    const char* name;
    uint64_t first, end;
    std::vector<int> cleared;
};

class SpectralProcessorsClear : public ::testing::TestWithParam<ClearCase> {};

} // namespace

TEST_P(SpectralProcessorsClear, ClearsExactlyTheExpectedBins) {
    const auto& c = GetParam();
    SpectralProcessorRegistry registry;
    const SpectralProcessor processor = registry.find(c.name);
    ASSERT_NE(processor, nullptr) << c.name;

    Bins bins;
    const Bins original;
    processor(bins.view(), c.first, c.end);
    for (int i = 0; i < 16; ++i) {
        const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), i) != c.cleared.end();
        // A cleared bin has level 0 and phase 0.5, the phase of a plain cosine; both are exact
        // floats, so no tolerance is needed.
        EXPECT_EQ(bins.levels[size_t(i)], cleared ? 0.0f : original.levels[size_t(i)])
            << c.name << " bin " << i;
        EXPECT_EQ(bins.phases[size_t(i)], cleared ? 0.5f : original.phases[size_t(i)])
            << c.name << " bin " << i;
    }
}

// Odd and even go by the bin's own index, not by its offset in the range: from 13 on, clearing
// evens takes 14 and leaves 13 and 15.
INSTANTIATE_TEST_SUITE_P(
    Ranges, SpectralProcessorsClear,
    ::testing::Values(ClearCase{"Clear odds", 0, 5, {1, 3}},
                      ClearCase{"Clear evens", 0, 5, {0, 2, 4}},
                      ClearCase{"Clear all", 3, 6, {3, 4, 5}},
                      ClearCase{"Clear odds", 4, 4, {}},  // empty range
                      ClearCase{"Clear all", 9, 2, {}},   // first after end
                      ClearCase{"Clear evens", 13, 40, {14}})); // end capped at numBins

TEST(SpectralProcessors, RemoveRipplesTapersLevelsWithCosineSquared) {
    Bins bins;
    const Bins original;
    SpectralProcessors::removeRipples(bins.view(), 10, 14);
    // The factor is the squared cosine of i / 4 of a quarter turn: i = 1 is 22.5 degrees and gives
    // 0.853553, i = 3 is 67.5 degrees and gives 0.146447. The first bin therefore keeps its level.
    const float factors[] = {1.0f, 0.853553f, 0.5f, 0.146447f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(bins.levels[size_t(10 + i)], original.levels[size_t(10 + i)] * factors[i], 1e-5f)
            << "bin " << 10 + i;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(bins.phases[size_t(i)], original.phases[size_t(i)]);
        if (i < 10 || i >= 14) {
            EXPECT_EQ(bins.levels[size_t(i)], original.levels[size_t(i)]);
        }
    }

    // A range of one bin keeps it unchanged.
    SpectralProcessors::removeRipples(bins.view(), 2, 3);
    EXPECT_EQ(bins.levels[2], original.levels[2]);
}

TEST(SpectralProcessors, RemoveRipplesPastTheLastBinKeepsTheRequestedTaper) {
    Bins bins;
    const Bins original;
    // Range [14, 18) over 16 bins: only 14 and 15 exist, tapered as the start of a 4-bin range.
    SpectralProcessors::removeRipples(bins.view(), 14, 18);
    EXPECT_EQ(bins.levels[14], original.levels[14]);
    // Bin 15 is step 1 of 4; a taper shortened to the two existing bins would give 0.5 here.
    EXPECT_NEAR(bins.levels[15], original.levels[15] * 0.853553f, 1e-5f);
}

TEST(SpectralProcessors, RegistriesHoldTheirNamedEntries) {
    SpectralProcessorRegistry spectral;
    std::vector<std::string> names;
    for (const auto& entry : spectral.getEntries())
        names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<std::string>{"Clear all", "Clear evens", "Clear odds",
                                               "Remove ripples"}));
    EXPECT_EQ(spectral.find("Remove ripples"), &SpectralProcessors::removeRipples);
    EXPECT_EQ(spectral.find("Clear everything"), nullptr);

    // A name already present keeps its first processor.
    std::string key = "Clear all";
    EXPECT_FALSE(spectral.add(key, &SpectralProcessors::clearOdds));
    EXPECT_EQ(spectral.find("Clear all"), &SpectralProcessors::clearAll);

    WaveformProcessorRegistry waveform;
    // The count makes a newly registered warp fail here until this test covers it too.
    ASSERT_EQ(waveform.size(), 2u);
    std::vector<float> table = {0.0f, 1.0f, 0.0f, -1.0f};
    const auto copy = table;
    for (const char* name : {"WarpX", "WarpY"}) {
        const WaveformProcessor processor = waveform.find(name);
        ASSERT_NE(processor, nullptr) << name;
        processor(table.data(), table.size(), 0.5f, 0.25f);
        EXPECT_EQ(table, copy) << name;
    }
}

} // namespace ZORV_TEST_FILE
