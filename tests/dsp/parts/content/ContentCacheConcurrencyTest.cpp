#include "dsp/parts/content/ContentCache.h"

#include "tests/support/MemoryQ6Files.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/WavFixtures.h"
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

// An instrument's thread hands its references back (pop into the cache's release queue) while
// the cache's thread drains the queue in idle: every reference comes back exactly once.
TEST(ConcurrencyQ6ContentCache, AudioSidePopsWhileIdleDrains) {
    zorv::test::ScopedMemoryQ6Files files;
    zorv::test::wav::WavSpec spec;
    spec.samples.assign(64, 0.5);
    files.add("shared.wav", zorv::test::wav::makeWav(spec));
    content cache;
    Q6ContentItem* item = cache.load("shared.wav", true, false);
    ASSERT_NE(nullptr, item);
    constexpr int kHandOvers = 2000;
    ContentItemList instrumentList;
    instrumentList.reserve(kHandOvers);
    for (int i = 0; i < kHandOvers; ++i) {
        item->addReference();
        ASSERT_TRUE(instrumentList.push(item));
    }
    std::atomic<bool> done{false};
    std::thread audio([&] {
        while (instrumentList.front() != nullptr)
            instrumentList.pop(&cache);
        done.store(true, std::memory_order_release);
    });
    while (!done.load(std::memory_order_acquire)) {
        cache.idle();
        std::this_thread::yield();
    }
    audio.join();
    cache.idle();
    EXPECT_EQ(1, item->references.load());
    item->release();
}

} // namespace ZORV_TEST_FILE
