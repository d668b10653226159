// Builds of wavetable definitions shared through the process's mip-map cache: an equal
// spectrum with equal options takes the tables of the earlier build (sample for sample what a
// build of its own gives), any difference in what a build depends on builds anew, the cache
// keeps within its limits, and a build that left it lives on in the definitions holding it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/modules/oscillators/WavetableDefinition.h"
#include "engine/modules/oscillators/WavetableMipMapCache.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Dvk::Osc;

namespace {

constexpr uint64_t kMipSize = 256;
constexpr uint64_t kMipBins = 32;

// A spectrum no other test builds (the cache is the process's): bins 1.. at 1/k scaled by
// `seed`, phases spread by it.
void setDistinctSpectrum(WavetableDefinition& d, float seed) {
    d.clearSpectrum();
    for (uint64_t k = 1; k < d.getNumBins(); ++k) {
        d.setLevel(k, seed / static_cast<float>(k));
        d.setPhase(k, 0.5f + 0.01f * seed * static_cast<float>(k % 7));
    }
}

std::unique_ptr<WavetableDefinition> antiAliased(float seed) {
    auto d = std::make_unique<WavetableDefinition>(kMipSize, kMipBins, nullptr);
    setDistinctSpectrum(*d, seed);
    d->setOptions(3, true, true, true);
    d->setAntiAliased(true, false);
    return d;
}

// Every table and the note map, as bytes, for bit-exact comparison.
std::vector<uint8_t> tablesOf(const WavetableDefinition& d) {
    std::vector<uint8_t> bytes;
    for (size_t t = 0; t < d.getNumTables(); ++t) {
        const auto* table = d.getTable(t);
        const auto* first = reinterpret_cast<const uint8_t*>(table->samples());
        bytes.insert(bytes.end(), first, first + table->size * sizeof(float));
    }
    const auto* notes = reinterpret_cast<const uint8_t*>(d.getNoteTable().data());
    bytes.insert(bytes.end(), notes, notes + sizeof(d.getNoteTable()));
    return bytes;
}

// A build of `floats` samples in one table, for the cache's own tests.
std::shared_ptr<WavetableMipMaps> buildOf(uint64_t floats) {
    auto made = std::make_shared<WavetableMipMaps>();
    made->tables.push_back(std::make_unique<WavetableMipMaps::Table>(floats));
    made->tableBins.push_back(1);
    return made;
}

WavetableMipMapCache::Key keyOf(float level) {
    WavetableMipMapCache::Key key;
    key.tableSize = 64;
    key.numBins = 2;
    key.levels = {0.0f, level};
    key.phases = {0.5f, 0.5f};
    return key;
}

} // namespace

TEST(WavetableMipMapCache, EqualDefinitionsShareOneBuildThatMatchesAnUncachedOne) {
    WavetableMipMapCache& cache = WavetableMipMapCache::getInstance();
    auto first = antiAliased(0.71f);
    const uint64_t builtBefore = cache.getNumBuilt();
    first->buildMipMaps();
    ASSERT_GT(first->getNumTables(), 1u);
    EXPECT_EQ(cache.getNumBuilt(), builtBefore + 1);

    auto second = antiAliased(0.71f);
    second->buildMipMaps();
    EXPECT_EQ(cache.getNumBuilt(), builtBefore + 1) << "an equal definition builds nothing";
    EXPECT_EQ(second->getTable(0), first->getTable(0)) << "it takes the same tables";
    EXPECT_EQ(second->getTableForNote(100), first->getTableForNote(100));

    // A copy through assign (what a spectrum change announced to the oscillator does).
    WavetableDefinition copy(kMipSize, kMipBins, nullptr);
    copy.assign(*first);
    EXPECT_EQ(copy.getTable(0), first->getTable(0));

    // The build into lent storage never uses the cache, and gives the same samples.
    auto lent = antiAliased(0.71f);
    std::vector<float> storage(lent->getPlannedTableFloats());
    lent->buildMipMaps(storage.data());
    EXPECT_EQ(lent->getTable(0)->samples(), storage.data());
    EXPECT_EQ(tablesOf(*lent), tablesOf(*first));
    for (size_t t = 0; t < first->getNumTables(); ++t)
        EXPECT_EQ(lent->getTableBins(t), first->getTableBins(t)) << t;

    // The first definition goes: the second still plays its tables.
    const std::vector<uint8_t> expected = tablesOf(*first);
    first.reset();
    cache.clear();
    EXPECT_EQ(tablesOf(*second), expected);
}

TEST(WavetableMipMapCache, AnyDifferenceABuildDependsOnBuildsAnew) {
    struct Change {
        const char* name;
        std::function<void(WavetableDefinition&)> apply;
    };
    const std::vector<Change> changes{
        {"one level by one unit in the last place",
         [](WavetableDefinition& d) { d.setLevel(3, std::nextafter(d.getLevels()[3], 2.0f)); }},
        {"one phase", [](WavetableDefinition& d) { d.setPhase(kMipBins - 1, 0.25f); }},
        {"zero against minus zero", [](WavetableDefinition& d) { d.setLevel(0, -0.0f); }},
        {"tables per octave", [](WavetableDefinition& d) { d.setOptions(4, true, true, true); }},
        {"fixed table size", [](WavetableDefinition& d) { d.setOptions(3, false, true, true); }},
        {"ripple removal", [](WavetableDefinition& d) { d.setOptions(3, true, false, true); }},
        {"DC removal", [](WavetableDefinition& d) { d.setOptions(3, true, true, false); }},
        {"anti-aliasing", [](WavetableDefinition& d) { d.setAntiAliased(false, false); }},
    };
    auto reference = antiAliased(0.37f);
    reference->setLevel(0, 0.0f);
    reference->buildMipMaps();
    for (const Change& change : changes) {
        auto changed = antiAliased(0.37f);
        changed->setLevel(0, 0.0f);
        change.apply(*changed);
        const uint64_t builtBefore = WavetableMipMapCache::getInstance().getNumBuilt();
        changed->buildMipMaps();
        EXPECT_EQ(WavetableMipMapCache::getInstance().getNumBuilt(), builtBefore + 1) << change.name;
        EXPECT_NE(changed->getTable(0), reference->getTable(0)) << change.name;

        // What it took is what a build of its own gives.
        std::vector<float> storage(changed->getPlannedTableFloats());
        changed->buildMipMaps(storage.data());
        const std::vector<uint8_t> own = tablesOf(*changed);
        changed->buildMipMaps();
        EXPECT_EQ(tablesOf(*changed), own) << change.name;
    }
}

TEST(WavetableMipMapCache, KeepsTheMostRecentBuildsWithinItsLimits) {
    WavetableMipMapCache cache(3, 3 * 64 * sizeof(float));
    int builds = 0;
    auto obtain = [&](float level, uint64_t floats = 64) {
        return cache.obtain(keyOf(level), [&] {
            ++builds;
            return buildOf(floats);
        });
    };
    const auto a = obtain(1.0f);
    obtain(2.0f);
    obtain(3.0f);
    EXPECT_EQ(obtain(1.0f), a);  // a hit makes "1" the most recent
    EXPECT_EQ(builds, 3);
    obtain(4.0f);                // the entry limit drops the least recent: "2"
    EXPECT_EQ(cache.getNumEntries(), 3u);
    obtain(2.0f);
    EXPECT_EQ(builds, 5);
    EXPECT_EQ(cache.getNumHits(), 1u);

    // The byte limit: a build of twice the size pushes two out; one larger than the limit is
    // returned but not kept.
    obtain(5.0f, 128);
    EXPECT_LE(cache.getBytes(), 3 * 64 * sizeof(float));
    EXPECT_EQ(cache.getNumEntries(), 2u);
    const auto huge = obtain(6.0f, 1024);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->tables[0]->size, 1024u);
    EXPECT_EQ(cache.getNumEntries(), 2u);
    obtain(6.0f, 1024);
    EXPECT_EQ(builds, 8) << "a build above the limit is made again";

    // A build that left the cache lives on with its holders.
    EXPECT_EQ(a->tables[0]->size, 64u);
    cache.clear();
    EXPECT_EQ(cache.getNumEntries(), 0u);
    EXPECT_EQ(cache.getBytes(), 0u);
    EXPECT_EQ(a.use_count(), 1);
}

TEST(WavetableMipMapCache, FailedOrEmptyBuildsAreNotKept) {
    WavetableMipMapCache cache;
    EXPECT_THROW(cache.obtain(keyOf(1.0f), []() -> WavetableMipMapCache::Build { throw std::bad_alloc(); }),
                 std::bad_alloc);
    EXPECT_EQ(cache.obtain(keyOf(1.0f), [] { return WavetableMipMapCache::Build(); }), nullptr);
    EXPECT_EQ(cache.getNumEntries(), 0u);
    EXPECT_NE(cache.obtain(keyOf(1.0f), [] { return buildOf(64); }), nullptr);
    EXPECT_EQ(cache.getNumEntries(), 1u);
}

TEST(ConcurrencyWavetableMipMapCache, LoadingThreadsShareBuildsWithoutRaces) {
    // Instances loading on different threads: each builds definitions of a few spectra over and
    // over; the cache hands out builds equal to a single-threaded build, and stays bounded.
    WavetableMipMapCache cache(4, uint64_t{1} << 20);
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::atomic<int> builds{0};
    std::vector<std::vector<WavetableMipMapCache::Build>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                const auto level = static_cast<float>((r + t) % 6);
                seen[static_cast<size_t>(t)].push_back(cache.obtain(keyOf(level), [&] {
                    ++builds;
                    auto made = buildOf(64);
                    std::fill_n(made->tables[0]->samples(), 64, level);
                    return made;
                }));
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_LE(cache.getNumEntries(), 4u);
    EXPECT_GE(builds.load(), 6);
    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRounds; ++r) {
            const auto level = static_cast<float>((r + t) % 6);
            const auto& build = seen[static_cast<size_t>(t)][static_cast<size_t>(r)];
            ASSERT_NE(build, nullptr);
            EXPECT_EQ(build->tables[0]->samples()[63], level);
        }
}

} // namespace ZORV_TEST_FILE
