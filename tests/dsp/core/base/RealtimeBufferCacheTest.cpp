#include "dsp/core/base/RealtimeBufferCache.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "dsp/core/base/DebugPrint.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using Buffer = RealtimeBufferCache::Buffer;

namespace {

std::vector<std::string>& printed() {
    static std::vector<std::string> lines;
    return lines;
}

void capture(const char* text) { printed().push_back(text); }

// Captures the library's debug messages of level 1 while alive.
class CapturedDebugMessages {
public:
    CapturedDebugMessages() : previousHook(setDebugPrintHook(&capture)), previousMask(debugPrintMask()) {
        printed().clear();
        setDebugLevel(1u);
    }
    ~CapturedDebugMessages() {
        setDebugLevel(previousMask);
        setDebugPrintHook(previousHook);
    }

private:
    DebugPrintHook previousHook;
    unsigned previousMask;
};

} // namespace

TEST(RealtimeBufferCacheTest, SetupFillsThePoolAndReports) {
    CapturedDebugMessages messages;
    RealtimeBufferCache cache;
    cache.setup(256, 16);
    EXPECT_EQ(16, cache.allocatedCount());
    EXPECT_EQ(16, cache.freeCount());
    ASSERT_EQ(1u, printed().size());
    EXPECT_EQ("RealtimeBufferCache assigned 16 new buffers", printed()[0]);

    // The 9th acquire finds 8 free: the wanted count stays; each later one raises it.
    std::set<Buffer*> taken;
    for (int i = 0; i < 9; ++i) {
        Buffer* b = cache.acquire();
        ASSERT_NE(nullptr, b);
        EXPECT_EQ(256, b->length);
        EXPECT_TRUE(taken.insert(b).second);
    }
    EXPECT_EQ(16, cache.wantedCount());
    EXPECT_EQ(7, cache.freeCount());
    cache.acquire();
    EXPECT_EQ(17, cache.wantedCount());
    cache.acquire();
    EXPECT_EQ(18, cache.wantedCount());

    // refill with nothing wanted beyond what exists creates nothing and says nothing.
    printed().clear();
    RealtimeBufferCache full;
    full.setup(8, 4);
    printed().clear();
    full.refill();
    EXPECT_EQ(4, full.allocatedCount());
    EXPECT_TRUE(printed().empty());
}

// Once the pending chain has become the free list it is gone: an exhausted cache returns null
// (not the handed-out buffers again), and refill can make the next chain.
TEST(RealtimeBufferCacheTest, PendingChainIsHandedOverOnce) {
    RealtimeBufferCache cache;
    cache.setup(8, 2);
    Buffer* a = cache.acquire();
    Buffer* b = cache.acquire();
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    EXPECT_EQ(nullptr, cache.acquire());
    EXPECT_EQ(0, cache.freeCount());
    const int32_t wanted = cache.wantedCount();
    EXPECT_EQ(5, wanted); // three low-stock acquires
    cache.refill();
    EXPECT_EQ(wanted, cache.allocatedCount());
    std::set<Buffer*> seen{a, b};
    for (int i = 0; i < wanted - 2; ++i) {
        Buffer* c = cache.acquire();
        ASSERT_NE(nullptr, c);
        EXPECT_TRUE(seen.insert(c).second) << "handed out twice";
    }
    cache.release(a);
    EXPECT_EQ(a, cache.acquire());
    cache.reserve(3);
    EXPECT_GE(cache.wantedCount(), wanted);
    cache.reserve(100);
    EXPECT_EQ(100, cache.wantedCount());
}

TEST(RealtimeBufferCacheTest, NewBufferSizeReplacesEveryBuffer) {
    RealtimeBufferCache cache;
    cache.setup(64, 4);
    Buffer* old = cache.acquire();
    ASSERT_NE(nullptr, old);
    EXPECT_EQ(64, old->length);
    cache.setup(128, 3); // the audio thread is not using the cache here
    EXPECT_EQ(3, cache.allocatedCount());
    EXPECT_EQ(3, cache.freeCount());
    for (int i = 0; i < 3; ++i) {
        Buffer* b = cache.acquire();
        ASSERT_NE(nullptr, b);
        EXPECT_EQ(128, b->length);
    }
    EXPECT_EQ(nullptr, cache.acquire());
    // A size of 0 holds nothing.
    RealtimeBufferCache empty;
    empty.setup(0, 10);
    EXPECT_EQ(0, empty.allocatedCount());
    EXPECT_EQ(nullptr, empty.acquire());
}

} // namespace ZORV_TEST_FILE
