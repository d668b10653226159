// Instances that share wavetable sets through the process-wide store, created and destroyed on
// two threads at once while a third instance renders: each instance holds its sets in holders
// of its own (as a wavetable oscillator does) and renders from them through readers. No race
// (ThreadSanitizer), no leak or read of a freed table (AddressSanitizer), and every render is
// the same as the one rendered before the threads started.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/modules/oscillators/WavetableSetCache.h"
#include "engine/modules/oscillators/WavetableSetHolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Dvk::Osc;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int64_t kRows = 8;
constexpr int64_t kLength = 512;

std::vector<float> rows(int harmonics) {
    std::vector<float> samples(static_cast<size_t>(kRows * kLength));
    for (int64_t r = 0; r < kRows; ++r)
        for (int64_t i = 0; i < kLength; ++i) {
            double v = 0.0;
            for (int k = 1; k <= harmonics; ++k)
                v += std::sin(kTwoPi * k * double(i) / double(kLength) + 0.2 * double(r)) / k;
            samples[static_cast<size_t>(r * kLength + i)] = static_cast<float>(0.4 * v);
        }
    return samples;
}

WavetableSetOptions setOptions() {
    WavetableSetOptions o;
    o.numWavetables = kRows;
    o.wavetableLength = kLength;
    return o;
}

// One block as a voice plays it: a phase accumulator through the tables of several notes and
// rows, read while a reader of the holder is held.
std::vector<float> renderBlock(const WavetableSetHolder& holder) {
    std::vector<float> out(256, 0.0f);
    const WavetableSetHolder::Reader reader(holder);
    if (!reader)
        return out;
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const WavetableDefinition* row = reader->getRow(i % reader->size());
        const auto* table = row->getTableForNote(24 + static_cast<int>(i % 90));
        phase += 3.7;
        out[i] = table->data[static_cast<uint64_t>(phase) & table->mask];
    }
    return out;
}

// The wavetable side of one plug-in instance: a set every instance plays (the initial preset's)
// and one that only the creating threads' instances play, so it is freed and built again while
// the others come and go.
struct Instance {
    Instance(WavetableSetCache& cache, const std::vector<float>& common, const std::vector<float>* own) {
        shared.publish(cache.obtain("wavetables/common.dvkr", common.data(), common.size(), setOptions()));
        if (own != nullptr)
            owned.publish(cache.obtain("wavetables/own.dvkr", own->data(), own->size(), setOptions()));
    }
    WavetableSetHolder shared, owned;
};

} // namespace

TEST(ConcurrencyWavetableSetCache, InstancesComeAndGoOnTwoThreadsWhileAThirdRenders) {
    constexpr int kInstancesPerThread = 8;
    WavetableSetCache cache;
    const std::vector<float> common = rows(30), own = rows(9);

    // References, from instances that are gone again before the threads start.
    std::vector<float> commonReference, ownReference;
    {
        const Instance reference(cache, common, &own);
        commonReference = renderBlock(reference.shared);
        ownReference = renderBlock(reference.owned);
    }
    ASSERT_EQ(cache.getNumLiveSets(), 0u);

    const Instance playing(cache, common, nullptr);
    std::atomic<int> creatorsDone{0};
    std::atomic<uint64_t> mismatches{0}, renders{0};

    std::thread renderer([&] {
        while (creatorsDone.load() < 2 || renders.load() < 20) {
            if (renderBlock(playing.shared) != commonReference)
                ++mismatches;
            ++renders;
        }
    });
    auto creator = [&] {
        for (int i = 0; i < kInstancesPerThread; ++i) {
            const Instance instance(cache, common, &own);
            if (instance.shared.getCurrent() != playing.shared.getCurrent())
                ++mismatches; // the common set is shared, not built again
            if (renderBlock(instance.shared) != commonReference || renderBlock(instance.owned) != ownReference)
                ++mismatches;
        }
        ++creatorsDone;
    };
    std::thread a(creator), b(creator);
    a.join();
    b.join();
    renderer.join();

    EXPECT_EQ(mismatches.load(), 0u);
    EXPECT_GE(renders.load(), 20u);
    // Only the playing instance's set is left alive; the others went with their last users.
    EXPECT_EQ(cache.getNumLiveSets(), 1u);
}

// Requests for one set on three threads at once, each publishing what it got to holders of its
// own and dropping them again: every set handed out renders the reference, requests that meet
// a live set share it instead of building it, and nothing is left alive afterwards.
TEST(ConcurrencyWavetableSetCache, RequestsForOneSetOnThreeThreadsShareItsBuild) {
    WavetableSetCache cache;
    const std::vector<float> own = rows(9);
    std::vector<float> reference;
    {
        WavetableSetHolder holder;
        holder.publish(cache.obtain("wavetables/own.dvkr", own.data(), own.size(), setOptions()));
        reference = renderBlock(holder);
    }
    WavetableSetHolder keeper; // one user keeps the set alive throughout: nobody builds it again
    keeper.publish(cache.obtain("wavetables/own.dvkr", own.data(), own.size(), setOptions()));
    const uint64_t builtBefore = cache.getNumBuilt();
    std::atomic<uint64_t> mismatches{0};
    auto user = [&] {
        for (int i = 0; i < 6; ++i) {
            WavetableSetHolder holder;
            holder.publish(cache.obtain("wavetables/own.dvkr", own.data(), own.size(), setOptions()));
            if (holder.getCurrent() != keeper.getCurrent() || renderBlock(holder) != reference)
                ++mismatches;
        }
    };
    std::thread a(user), b(user), c(user);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(mismatches.load(), 0u);
    EXPECT_EQ(cache.getNumBuilt(), builtBefore);
    keeper.publish({});
    EXPECT_EQ(cache.getNumLiveSets(), 0u);
}

} // namespace ZORV_TEST_FILE
