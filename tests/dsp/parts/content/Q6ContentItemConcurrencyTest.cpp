/*
 * Stresses the hand-over list with one producing and one consuming thread. Each item carries its
 * index, which shows the order, and counts its deletion, which shows a lost or doubly released
 * item.
 */
#include "dsp/parts/content/Q6ContentItem.h"

#include "tests/support/TestFileNamespace.h"
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

struct HandedQ6Item : Q6ContentItem {
    HandedQ6Item(std::atomic<int>& deletions_, int index_)
        : Q6ContentItem(nullptr, nullptr, 0, nullptr),
          deletions(deletions_),
          index(index_) {}
    // Relaxed order is enough for a plain count, since the total is read after the consumer has
    // been joined.
    ~HandedQ6Item() override { deletions.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int>& deletions;
    int index;
};

// One thread pushes, another takes the items in order and releases each once: every item is
// deleted exactly once, in the order pushed.
TEST(ConcurrencyQ6ContentItemList, ProducerAndConsumerHandOverEveryItemOnce) {
    constexpr int kItems = 100000;
    std::atomic<int> deletions{0};
    // Not atomic: the consumer alone writes it, and the main thread reads it after the join.
    int outOfOrder = 0;
    {
        ContentItemList list;
        std::thread consumer([&] {
            int expected = 0;
            while (expected < kItems) {
                Q6ContentItem* item = list.front();
                if (item == nullptr) {
                    std::this_thread::yield();
                    continue;
                }
                // The index is read before the pop, because pop(nullptr) releases the item's only
                // reference and deletes it.
                if (static_cast<HandedQ6Item*>(item)->index != expected)
                    ++outOfOrder;
                ++expected;
                list.pop(nullptr);
            }
        });
        for (int i = 0; i < kItems; ++i) {
            // A push takes a reserved node and refuses the item without one, so a node is reserved
            // before each push.
            list.reserve(1);
            EXPECT_TRUE(list.push(new HandedQ6Item(deletions, i)));
        }
        consumer.join();
        EXPECT_EQ(nullptr, list.front());
    }
    EXPECT_EQ(0, outOfOrder);
    EXPECT_EQ(kItems, deletions.load());
}

} // namespace ZORV_TEST_FILE
