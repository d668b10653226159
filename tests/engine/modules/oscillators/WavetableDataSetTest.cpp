// Wavetable sets: building rows from sample data, the option bounds, the registry that shares
// sets, and publishing a set while a voice reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "engine/modules/oscillators/WavetableDataRegistry.h"
#include "engine/modules/oscillators/WavetableSetHolder.h"
#include "framework/core/Cleanup.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Dvk::Osc;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Row r of `rows` rows of `length` samples: a sine of harmonic (r % 7) + 1.
std::vector<float> harmonicRows(int64_t rows, int64_t length) {
    std::vector<float> samples(static_cast<size_t>(rows * length));
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t i = 0; i < length; ++i)
            samples[static_cast<size_t>(r * length + i)] =
                0.8f * static_cast<float>(std::sin(kTwoPi * double((r % 7) + 1) * double(i) / double(length)));
    return samples;
}

// The strongest bin of a definition's spectrum (bins 1 and up).
size_t strongestBin(const WavetableDefinition& definition) {
    const auto& levels = definition.getLevels();
    return static_cast<size_t>(std::max_element(levels.begin() + 1, levels.end()) - levels.begin());
}

WavetableSetOptions smallOptions(int64_t rows = 4, int64_t length = 64) {
    WavetableSetOptions options;
    options.numWavetables = rows;
    options.wavetableLength = length;
    options.tablesPerOctaveIndex = 0;
    return options;
}

} // namespace

TEST(WavetableDataSet, EveryRowIsAnalysedFromItsOwnFramesIntoBandLimitedTables) {
    const WavetableSetOptions options = smallOptions(16, 256);
    const std::vector<float> samples = harmonicRows(16, 256);
    const WavetableSet::Ptr set = WavetableSet::build(samples.data(), samples.size(), options);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->size(), 16u);
    EXPECT_EQ(set->getWavetableLength(), 256u);
    for (size_t r = 0; r < set->size(); ++r) {
        const WavetableDefinition* row = set->getRow(r);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(strongestBin(*row), (r % 7) + 1) << "row " << r;
        EXPECT_FALSE(row->isSingleTable());
        EXPECT_TRUE(row->removesDC());
        EXPECT_EQ(row->getTablesPerOctave(), 1);
        EXPECT_EQ(row->getNumBins(), 128u); // half the row: no mirrored bins
        ASSERT_NE(row->getTableForNote(60), nullptr);
        EXPECT_EQ(row->getTableForNote(60)->size, 256u);
    }
    EXPECT_EQ(set->getRow(16), nullptr);
    EXPECT_GT(set->getTableMemory(), 16u * 256u * sizeof(float));
}

// A row has harmonics only below half its length; the bins above mirror them. Rows of 2048
// samples keep all 1024 bins, shorter rows half their length, and a pure sine row has no
// energy in any upper bin (a 1024-bin analysis of a 1024-sample row would put a copy of
// harmonic k at bin 1024 - k).
TEST(WavetableDataSet, RowsAreAnalysedBelowHalfTheirLengthOnly) {
    for (const int64_t length : {512, 1024, 2048, 4096}) {
        const std::vector<float> samples = harmonicRows(16, length);
        const WavetableSet::Ptr set = WavetableSet::build(samples.data(), samples.size(), smallOptions(16, length));
        ASSERT_TRUE(set);
        const WavetableDefinition& row = *set->getRow(2); // harmonic 3
        EXPECT_EQ(row.getNumBins(), std::min<uint64_t>(1024, uint64_t(length) / 2)) << length;
        EXPECT_EQ(row.getTableSize(), uint64_t(length));
        EXPECT_EQ(strongestBin(row), 3u) << length;
        for (size_t k = 4; k < row.getNumBins(); ++k)
            ASSERT_LT(row.getLevels()[k], 1e-3f) << "bin " << k << " of rows of " << length;
    }
}

// Short data, or options no build accepts, give no set (and read nothing past the data).
TEST(WavetableDataSet, DataShorterThanTheRowsOrInvalidOptionsGiveNoSet) {
    const std::vector<float> samples = harmonicRows(4, 64);
    EXPECT_FALSE(WavetableSet::build(samples.data(), samples.size() - 1, smallOptions()));
    EXPECT_FALSE(WavetableSet::build(nullptr, samples.size(), smallOptions()));
    EXPECT_TRUE(WavetableSet::build(samples.data(), samples.size() + 100, smallOptions()));

    struct Case {
        int64_t rows, length;
    };
    for (const Case c : {Case{0, 64}, Case{-4, 64}, Case{4, 48}, Case{4, 8}, Case{4, 0}, Case{4, -64},
                         Case{WavetableSetOptions::kMaxRows + 1, 64}, Case{4, WavetableSetOptions::kMaxLength * 2},
                         Case{std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()}}) {
        const WavetableSetOptions options = smallOptions(c.rows, c.length);
        EXPECT_EQ(options.totalFrames(), 0u) << c.rows << " x " << c.length;
        EXPECT_FALSE(WavetableSet::build(samples.data(), samples.size(), options)) << c.rows << " x " << c.length;
    }
}

// Indices read from a preset are clamped, so rows x length stays small and a power of two.
TEST(WavetableDataSet, PresetIndicesAreClampedIntoTheSupportedRange) {
    struct Case {
        int64_t index, rows, length;
    };
    for (const Case c : {Case{-1, 16, 512}, Case{0, 16, 512}, Case{2, 64, 2048}, Case{3, 128, 4096},
                         Case{4, 256, 8192}, Case{5, 256, 8192}, Case{31, 256, 8192},
                         Case{std::numeric_limits<int64_t>::min(), 16, 512},
                         Case{std::numeric_limits<int64_t>::max(), 256, 8192}}) {
        EXPECT_EQ(WavetableSetOptions::rowsForIndex(c.index), c.rows) << c.index;
        EXPECT_EQ(WavetableSetOptions::lengthForIndex(c.index), c.length) << c.index;
    }
    WavetableSetOptions options;
    EXPECT_EQ(options.totalFrames(), 128u * 2048u); // the defaults
    for (const auto& [index, perOctave] : {std::pair<int64_t, int32_t>{-3, 1}, {0, 1}, {4, 6}, {5, 12}, {99, 12}}) {
        options.tablesPerOctaveIndex = index;
        EXPECT_EQ(options.tablesPerOctave(), perOctave) << index;
    }
}

TEST(WavetableDataSet, NonFiniteSamplesAreAnalysedAsSilence) {
    std::vector<float> samples = harmonicRows(4, 64);
    samples[3] = std::numeric_limits<float>::quiet_NaN();
    samples[70] = std::numeric_limits<float>::infinity();
    const WavetableSet::Ptr set = WavetableSet::build(samples.data(), samples.size(), smallOptions());
    ASSERT_TRUE(set);
    for (size_t r = 0; r < set->size(); ++r) {
        const auto* table = set->getRow(r)->getTableForNote(40);
        ASSERT_NE(table, nullptr);
        for (uint64_t i = 0; i < table->size; ++i)
            ASSERT_TRUE(std::isfinite(table->data[i])) << "row " << r;
    }
}

TEST(WavetableDataSet, SerialsTellSetsApartAndBindingsCompareThem) {
    const std::vector<float> samples = harmonicRows(4, 64);
    const WavetableSet::Ptr a = WavetableSet::build(samples.data(), samples.size(), smallOptions());
    const WavetableSet::Ptr b = WavetableSet::build(samples.data(), samples.size(), smallOptions());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->getSerial(), 0u);
    EXPECT_NE(a->getSerial(), b->getSerial());

    WavetableSetBinding binding;
    EXPECT_FALSE(binding.differsFrom(nullptr));
    EXPECT_TRUE(binding.differsFrom(a.get()));
    binding.bind(a.get());
    EXPECT_FALSE(binding.differsFrom(a.get()));
    EXPECT_TRUE(binding.differsFrom(b.get()));
    EXPECT_TRUE(binding.differsFrom(nullptr));

    // A set that reuses the bound set's address is still another set: the binding keeps the
    // serial, not only the pointer.
    WavetableSetBinding stale = binding;
    stale.serial = b->getSerial() + 1000;
    EXPECT_TRUE(stale.differsFrom(a.get()));
    binding.clear();
    EXPECT_FALSE(binding.differsFrom(nullptr));
}

// --- registry ---

class WavetableDataRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { Halvern::IExecutionner::cleanup(Halvern::existingSingleton<WavetableDataRegistry>()); }
    void TearDown() override { SetUp(); }
};

TEST_F(WavetableDataRegistryTest, KeepsLiveEntriesReplacesFreedOnesAndNeverHoldsASet) {
    const std::vector<float> samples = harmonicRows(4, 64);
    WavetableDataRegistry& registry = WavetableDataRegistry::getInstance();
    EXPECT_EQ(&registry, &WavetableDataRegistry::getInstance());

    WavetableSet::Ptr first = WavetableSet::build(samples.data(), samples.size(), smallOptions());
    WavetableSet::Ptr second = WavetableSet::build(samples.data(), samples.size(), smallOptions());
    EXPECT_FALSE(registry.findSet("a.wav"));
    EXPECT_FALSE(registry.addSet("a.wav", nullptr));
    EXPECT_TRUE(registry.addSet("a.wav", first));
    EXPECT_FALSE(registry.addSet("a.wav", second)); // a live entry stays
    EXPECT_EQ(registry.findSet("a.wav"), first);

    std::weak_ptr<WavetableSet> watch = first;
    first.reset();
    EXPECT_TRUE(watch.expired()); // the registry does not keep it alive
    EXPECT_FALSE(registry.findSet("a.wav"));
    EXPECT_TRUE(registry.addSet("a.wav", second)); // the freed entry is replaced
    EXPECT_EQ(registry.findSet("a.wav"), second);
    EXPECT_EQ(registry.size(), 1u);
}

TEST_F(WavetableDataRegistryTest, TheCleanupListDeletesTheInstanceButNoSet) {
    const std::vector<float> samples = harmonicRows(4, 64);
    WavetableSet::Ptr set = WavetableSet::build(samples.data(), samples.size(), smallOptions());
    WavetableDataRegistry::getInstance().addSet("a.wav", set);
    ASSERT_NE(Halvern::existingSingleton<WavetableDataRegistry>(), nullptr);

    Halvern::IExecutionner::cleanup(Halvern::existingSingleton<WavetableDataRegistry>());
    EXPECT_EQ(Halvern::existingSingleton<WavetableDataRegistry>(), nullptr);
    EXPECT_EQ(set.use_count(), 1);
    EXPECT_FALSE(WavetableDataRegistry::getInstance().findSet("a.wav")); // a new, empty instance
}

// --- publication ---

TEST(WavetableDataHolder, PublishingReplacesTheOwnerAndFreesAnUnsharedSet) {
    const std::vector<float> samples = harmonicRows(4, 64);
    WavetableSetHolder holder;
    {
        WavetableSetHolder::Reader reader(holder);
        EXPECT_FALSE(reader);
    }
    WavetableSet::Ptr a = WavetableSet::build(samples.data(), samples.size(), smallOptions());
    std::weak_ptr<WavetableSet> watchA = a;
    holder.publish(std::move(a));
    EXPECT_EQ(holder.getCurrent(), watchA.lock().get());
    EXPECT_EQ(holder.getWavetableSet(), watchA.lock());

    holder.publish(WavetableSet::build(samples.data(), samples.size(), smallOptions()));
    EXPECT_TRUE(watchA.expired());
    {
        WavetableSetHolder::Reader reader(holder);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader.get(), holder.getWavetableSet().get());
        EXPECT_EQ(holder.getNumReaders(), 1u);
    }
    EXPECT_EQ(holder.getNumReaders(), 0u);
    holder.publish({});
    EXPECT_EQ(holder.getCurrent(), nullptr);
    EXPECT_FALSE(holder.getWavetableSet());
}

// While a voice holds the old set, the publisher exchanges the pointer but neither returns nor
// frees the old set until the voice lets go.
TEST(WavetableDataHolder, PublisherWaitsForTheReaderOfTheOldSet) {
    const std::vector<float> samples = harmonicRows(4, 64);
    WavetableSetHolder holder;
    holder.publish(WavetableSet::build(samples.data(), samples.size(), smallOptions()));
    std::weak_ptr<WavetableSet> watchOld = holder.getWavetableSet();
    std::atomic<bool> holding{false}, letGo{false}, published{false};

    std::thread voice([&] {
        WavetableSetHolder::Reader reader(holder);
        holding = true;
        while (!letGo.load())
            std::this_thread::yield();
        EXPECT_EQ(strongestBin(*reader->getRow(1)), 2u); // still readable
    });
    while (!holding.load())
        std::this_thread::yield();

    WavetableSet::Ptr next = WavetableSet::build(samples.data(), samples.size(), smallOptions());
    const WavetableSet* nextRaw = next.get();
    std::thread publisher([&] {
        holder.publish(std::move(next));
        published = true;
    });
    while (holder.getCurrent() != nextRaw)
        std::this_thread::yield();
    EXPECT_FALSE(published.load());
    EXPECT_FALSE(watchOld.expired());

    letGo = true;
    voice.join();
    publisher.join();
    EXPECT_TRUE(published.load());
    EXPECT_TRUE(watchOld.expired());
}

// A voice thread renders block after block from whatever set is current, rebinding through its
// binding, while the main thread keeps swapping sets (and freeing the old ones): no read of a
// freed row (ASan would report it), every row read is whole, and sets only move forward.
TEST(WavetableDataHolder, SwappingSetsWhileAVoiceRendersIsSafe) {
    constexpr int kSwaps = 300;
    constexpr uint64_t kMinBlocks = 2000;
    WavetableSetHolder holder;
    std::vector<std::vector<float>> sources;
    for (int64_t rows : {2, 3, 4})
        sources.push_back(harmonicRows(rows, 64));
    std::atomic<bool> done{false};
    std::atomic<uint64_t> blocks{0}, failures{0}, rebinds{0};

    std::thread voice([&] {
        WavetableSetBinding binding;
        const WavetableDefinition* bound = nullptr;
        uint64_t lastSerial = 0;
        float sink = 0.0f;
        for (uint64_t n = 0; !done.load() || n < kMinBlocks; ++n) {
            // One render call: the reader count is held until the block is rendered.
            WavetableSetHolder::Reader reader(holder);
            if (binding.differsFrom(reader.get())) {
                if (reader && reader->getSerial() < lastSerial)
                    ++failures;
                binding.bind(reader.get());
                lastSerial = reader ? reader->getSerial() : lastSerial;
                bound = reader ? reader->getRow(n % reader->size()) : nullptr;
                ++rebinds;
            }
            if (bound) {
                const auto* table = bound->getTableForNote(static_cast<int>(n % 128));
                float peak = 0.0f;
                for (uint64_t i = 0; table && i < table->size; ++i) {
                    sink += table->data[i];
                    peak = std::max(peak, std::fabs(table->data[i]));
                }
                if (!table || std::fabs(peak - 1.0f) > 1e-4f)
                    ++failures;
            }
            blocks = n + 1;
        }
        EXPECT_TRUE(std::isfinite(sink));
    });

    for (int i = 0; i < kSwaps; ++i) {
        const auto& source = sources[static_cast<size_t>(i) % sources.size()];
        const WavetableSetOptions options = smallOptions(static_cast<int64_t>(source.size() / 64), 64);
        holder.publish(i % 10 == 9 ? nullptr : WavetableSet::build(source.data(), source.size(), options));
        // Every tenth set waits until the voice has rendered a block after it, so the voice meets
        // sets while they are swapped however the threads are scheduled (a loaded machine could
        // otherwise run every swap before the voice's first block).
        if (i % 10 == 4) {
            const uint64_t seen = blocks.load();
            while (blocks.load() < seen + 2)
                std::this_thread::yield();
        }
    }
    done = true;
    voice.join();

    EXPECT_EQ(failures.load(), 0u);
    EXPECT_GE(blocks.load(), kMinBlocks);
    EXPECT_GT(rebinds.load(), 1u);
    EXPECT_EQ(holder.getNumReaders(), 0u);
}

} // namespace ZORV_TEST_FILE
