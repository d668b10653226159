// The block a wavetable set's tables share: zero-filled, aligned for large pages, and tables
// built into it sample for sample the same as tables that own their samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "engine/modules/oscillators/WavetableSet.h"
#include "engine/modules/oscillators/WavetableStorage.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Dvk::Osc;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr uintptr_t kLargePage = uintptr_t{2} << 20;

// Row r of `rows` rows of `length` samples: a saw of (r % 5) + 1 cycles plus a little noise
// of its own, so rows have rich and different spectra.
std::vector<float> richRows(int64_t rows, int64_t length) {
    std::vector<float> samples(static_cast<size_t>(rows * length));
    uint32_t noise = 12345;
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t i = 0; i < length; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double phase = std::fmod(double((r % 5) + 1) * double(i) / double(length), 1.0);
            samples[static_cast<size_t>(r * length + i)] =
                static_cast<float>(0.7 * (2.0 * phase - 1.0) + 0.05 * std::sin(kTwoPi * double(noise % 97) / 97.0));
        }
    return samples;
}

} // namespace

TEST(WavetableStorage, BlocksAreZeroFilledWritableAndLargeBlocksStartOnALargePage) {
    for (const uint64_t count : {uint64_t{2}, uint64_t{1000}, uint64_t{3} << 20}) {
        WavetableStorage block(count);
        ASSERT_NE(block.data(), nullptr) << count;
        EXPECT_EQ(block.size(), count);
        EXPECT_EQ(block.isMapped(), count * sizeof(float) >= kLargePage) << count;
        if (block.isMapped()) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data()) % kLargePage, 0u) << count;
        }
        for (uint64_t i = 0; i < count; i += 997)
            ASSERT_EQ(block.data()[i], 0.0f) << count << " at " << i;
        EXPECT_EQ(block.data()[count - 1], 0.0f);
        block.data()[0] = 1.5f;
        block.data()[count - 1] = -2.5f;
        EXPECT_EQ(block.data()[0], 1.5f);
        EXPECT_EQ(block.data()[count - 1], -2.5f);
    }
    const WavetableStorage empty(0);
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_THROW(WavetableStorage(std::numeric_limits<uint64_t>::max() / 2), std::bad_alloc);
}

TEST(WavetableStorage, ATableOnLentStorageLeavesItToItsOwner) {
    std::vector<float> storage(64, 0.25f);
    {
        const Halvern::Dsp::Wavetable<float> table(64, storage.data());
        EXPECT_EQ(table.samples(), storage.data());
        EXPECT_EQ(table.at(64 + 3), 0.25f);
    }
    // The storage is still the owner's (a table that freed it would fail under the sanitizers).
    storage[3] = 1.0f;
    EXPECT_EQ(storage[3], 1.0f);
    EXPECT_THROW(Halvern::Dsp::Wavetable<float>(48, storage.data()), std::invalid_argument);
}

// Per row: the tables lie one after the other in one block (rows too, in order), and every
// table holds exactly the samples a definition that owns its tables builds from the same row.
TEST(WavetableStorage, ASetsTablesShareOneBlockAndEqualTablesBuiltAlone) {
    // rows, length, tables-per-octave index, fixed table size, ripple removal
    const std::vector<std::tuple<int64_t, int64_t, int64_t, bool, bool>> cases{
        {16, 256, 5, true, true}, {9, 512, 0, true, false}, {8, 1024, 3, false, true}, {1, 64, 5, false, false}};
    for (const auto& [rows, length, perOctave, fixedSize, ripples] : cases) {
        SCOPED_TRACE(testing::Message() << rows << " rows of " << length << ", index " << perOctave << ", fixed "
                                        << fixedSize << ", ripples " << ripples);
        WavetableSetOptions options;
        options.numWavetables = rows;
        options.wavetableLength = length;
        options.tablesPerOctaveIndex = perOctave;
        options.fixedTableSize = fixedSize;
        options.removeRipples = ripples;
        const std::vector<float> samples = richRows(rows, length);
        const WavetableSet::Ptr set = WavetableSet::build(samples.data(), samples.size(), options);
        ASSERT_TRUE(set);
        ASSERT_EQ(set->size(), static_cast<size_t>(rows));

        const float* expectedStart = set->getRow(0)->getTable(0)->samples();
        for (size_t r = 0; r < set->size(); ++r) {
            const WavetableDefinition& row = *set->getRow(r);
            WavetableDefinition alone(static_cast<uint64_t>(length), WavetableSet::binsForLength(length), nullptr);
            alone.setAntiAliased(true, false);
            alone.setOptions(options.tablesPerOctave(), fixedSize, ripples, true);
            alone.setTablesSizedToHarmonics(true);
            alone.setFromWaveform(samples.data() + r * static_cast<size_t>(length), static_cast<uint32_t>(length));
            alone.buildMipMaps();
            ASSERT_EQ(row.getNumTables(), alone.getNumTables()) << "row " << r;
            EXPECT_EQ(row.getNoteTable(), alone.getNoteTable()) << "row " << r;
            uint64_t rowFloats = 0;
            for (size_t t = 0; t < row.getNumTables(); ++t) {
                const auto& inBlock = *row.getTable(t);
                const auto& owned = *alone.getTable(t);
                ASSERT_EQ(inBlock.size, owned.size);
                EXPECT_EQ(inBlock.samples(), expectedStart) << "row " << r << " table " << t;
                expectedStart = inBlock.samples() + inBlock.size;
                rowFloats += inBlock.size;
                for (uint64_t i = 0; i < owned.size; ++i)
                    ASSERT_EQ(inBlock.samples()[i], owned.samples()[i]) << "row " << r << " table " << t << " at " << i;
            }
            EXPECT_EQ(rowFloats, alone.getPlannedTableFloats());
        }
    }
}

} // namespace ZORV_TEST_FILE
