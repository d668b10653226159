#include "dsp/parts/content/Q6ContentItem.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"
#include <cstring>
#include <gtest/gtest.h>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

// Counts its deletions.
struct CountedQ6Item : Q6ContentItem {
    CountedQ6Item(int& deletions_, ContentItemOwner* owner_)
        : Q6ContentItem("a/b.wav", new char[4](), 4, owner_),
          deletions(deletions_) {}
    ~CountedQ6Item() override { ++deletions; }
    int& deletions;
};

TEST(Q6ContentItems, TheLastReleaseDeletesOrHandsBack) {
    int deletions = 0;
    auto* loose = new CountedQ6Item(deletions, nullptr);
    EXPECT_STREQ("a/b.wav", loose->getPath());
    loose->addReference();
    loose->release();
    EXPECT_EQ(0, deletions);
    loose->release();
    EXPECT_EQ(1, deletions);

    ContentItemOwner owner;
    auto* owned = new CountedQ6Item(deletions, &owner);
    owned->release();
    EXPECT_EQ(1, deletions);
    EXPECT_EQ(0, owned->references.load());
    EXPECT_EQ(1, owner.releaseRequests.load());
    owned->release(); // the cache counting it down
    EXPECT_EQ(-1, owned->references.load());
    EXPECT_EQ(2, owner.releaseRequests.load());
    delete owned;
    EXPECT_EQ(2, deletions);
}

TEST(Q6ContentItems, HandOverListPushFrontPopAndClear) {
    int deletions = 0;
    ContentItemList list;
    list.reserve(2);
    EXPECT_EQ(nullptr, list.front());
    EXPECT_FALSE(list.push(nullptr));
    EXPECT_EQ(nullptr, list.front());

    auto* first = new CountedQ6Item(deletions, nullptr);
    auto* second = new CountedQ6Item(deletions, nullptr);
    EXPECT_TRUE(list.push(first));
    EXPECT_TRUE(list.push(second));
    EXPECT_EQ(first, list.front());
    list.pop(nullptr); // released: its only reference
    EXPECT_EQ(1, deletions);
    EXPECT_EQ(second, list.front());

    // With an owner the node travels on to the owner's release queue, item and all.
    ContentItemOwner owner;
    list.pop(&owner);
    EXPECT_EQ(nullptr, list.front());
    EXPECT_EQ(second, owner.releaseQueue.front());
    EXPECT_EQ(1, deletions);
    list.pop(nullptr); // empty: nothing happens
    owner.releaseQueue.clear();
    EXPECT_EQ(2, deletions);
    EXPECT_EQ(nullptr, owner.releaseQueue.front());

    {
        ContentItemList dropped;
        dropped.reserve(3); // one node stays unused
        dropped.push(new CountedQ6Item(deletions, nullptr));
        dropped.push(new CountedQ6Item(deletions, nullptr));
    }
    EXPECT_EQ(4, deletions);
}

// A push takes a node reserved beforehand and allocates nothing (a real-time producer); with
// every reserved node taken it refuses the item, which stays the caller's.
TEST(Q6ContentItems, PushTakesReservedNodesWithoutAllocating) {
    int deletions = 0;
    ContentItemList list;
    list.reserve(2);
    list.reserve(1); // already reserved: no more nodes
    auto* a = new CountedQ6Item(deletions, nullptr);
    auto* b = new CountedQ6Item(deletions, nullptr);
    auto* c = new CountedQ6Item(deletions, nullptr);
    {
        zorv::test::ScopedAllocationCounter counter;
        EXPECT_TRUE(list.push(a));
        EXPECT_TRUE(list.push(b));
        EXPECT_FALSE(list.push(c));
        EXPECT_EQ(0u, counter.count());
    }
    EXPECT_EQ(0, deletions);
    c->release();
    EXPECT_EQ(1, deletions);
    list.reserve(1);
    auto* d = new CountedQ6Item(deletions, nullptr);
    EXPECT_TRUE(list.push(d));
    list.clear();
    EXPECT_EQ(4, deletions);
    EXPECT_EQ(nullptr, list.front());
}

} // namespace ZORV_TEST_FILE
