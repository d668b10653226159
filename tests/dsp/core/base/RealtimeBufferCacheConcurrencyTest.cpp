#include <array>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "dsp/core/base/RealtimeBufferCache.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using Buffer = RealtimeBufferCache::Buffer;

// The audio thread takes and returns buffers while another thread refills: no buffer is handed out
// while it is held, and the audio thread allocates nothing.
TEST(RealtimeBufferCacheConcurrency, AcquireAndReleaseWhileAnotherThreadRefills) {
    RealtimeBufferCache cache;
    cache.setup(32, 4);
    std::atomic<bool> done{false};
    std::atomic<int> handedTwice{0};
    std::atomic<size_t> audioAllocations{0};
    std::atomic<int> acquired{0};

    std::thread audio([&] {
        zorv::test::ScopedAllocationCounter counter;
        std::array<Buffer*, 24> held{};
        size_t count = 0;
        // At least 4000 rounds, and on until the other thread's refills have grown the pool to what
        // this thread holds (bounded, should that thread not be scheduled).
        for (int round = 0; round < 4000 || (cache.allocatedCount() < 24 && round < 2000000); ++round) {
            // Take up to 24, marking each; a marked buffer handed out again is a fault.
            while (count < held.size()) {
                Buffer* b = cache.acquire();
                if (b == nullptr)
                    break;
                if (b->data[0] != 0.0f)
                    handedTwice.fetch_add(1);
                b->data[0] = 1.0f;
                held[count++] = b;
                acquired.fetch_add(1, std::memory_order_relaxed);
            }
            // Return every other round's worth, newest first.
            const size_t keep = static_cast<size_t>(round % 3) * 4;
            while (count > keep) {
                Buffer* b = held[--count];
                b->data[0] = 0.0f;
                cache.release(b);
            }
        }
        while (count > 0) {
            Buffer* b = held[--count];
            b->data[0] = 0.0f;
            cache.release(b);
        }
        audioAllocations.store(counter.count());
        done.store(true, std::memory_order_release);
    });

    while (!done.load(std::memory_order_acquire)) {
        cache.refill();
        cache.reserve(6);
        std::this_thread::yield();
    }
    audio.join();

    EXPECT_EQ(0, handedTwice.load());
    EXPECT_EQ(0u, audioAllocations.load());
    EXPECT_GT(acquired.load(), 4000);
    EXPECT_GE(cache.allocatedCount(), 24); // the pool grew to what the audio thread held
    EXPECT_EQ(cache.allocatedCount(), cache.freeCount());
}

} // namespace ZORV_TEST_FILE
