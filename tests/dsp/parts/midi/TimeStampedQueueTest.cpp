// The time-stamped event queue: empty time, capacity, time shifting, the enabled switch and
// dropping what waits.
#include "dsp/parts/midi/TimeStampedQueue.h"

#include "tests/support/TestFileNamespace.h"
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

// The queue calls back through a plain function pointer, so the probe travels as the untyped self
// pointer and must outlive the queue. Each delivery adds one value, which makes the order visible.
struct QueueProbe {
    std::vector<int> seen;
    static void record(void* self, const int& value) noexcept { static_cast<QueueProbe*>(self)->seen.push_back(value); }
};

TEST(TimeStampedQueue, EmptyReportsTheFarTimeAndTheRingKeeps127) {
    QueueProbe probe;
    TimeStampedQueue<int> queue(&QueueProbe::record, &probe);
    EXPECT_FALSE(queue.hasEvents());
    // 16777216 (2 to the 24th) is the time of an empty queue, later than any event pushed here, so
    // a caller can compare times without asking for emptiness first.
    EXPECT_EQ(16777216, queue.nextTime());
    for (int i = 0; i < 127; ++i)
        EXPECT_TRUE(queue.push(i, i)) << i;
    EXPECT_FALSE(queue.push(200, 127));
    // Each dispatch hands out one event. The 128th call finds the queue empty and must do nothing.
    for (int i = 0; i < 128; ++i)
        queue.dispatch();
    ASSERT_EQ(127u, probe.seen.size());
    EXPECT_EQ(126, probe.seen.back());
    EXPECT_EQ(16777216, queue.nextTime());
    // Room again after the ring emptied, across the wrap.
    EXPECT_TRUE(queue.push(3, 500));
    EXPECT_EQ(3, queue.nextTime());
}

TEST(TimeStampedQueue, ShiftTimesKeepsTheDistanceOfWaitingEvents) {
    QueueProbe probe;
    TimeStampedQueue<int> queue(&QueueProbe::record, &probe);
    queue.push(20, 1);
    queue.push(40, 2);
    queue.push(50, 3);
    // Sixteen frames have passed, so 20, 40 and 50 become 4, 24 and 34.
    queue.shiftTimes(16);
    std::vector<int> times;
    while (queue.hasEvents()) {
        times.push_back(queue.nextTime());
        queue.dispatch();
    }
    EXPECT_EQ((std::vector<int>{4, 24, 34}), times);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), probe.seen);
}

TEST(TimeStampedQueue, DisabledQueueIsEmptyDispatchesNothingAndTakesNoPush) {
    QueueProbe probe;
    TimeStampedQueue<int> queue(&QueueProbe::record, &probe);
    queue.push(5, 1);
    // Disabling hides the waiting event but keeps it. A push is refused meanwhile, so after
    // enabling only value 1 arrives and the second dispatch finds nothing.
    queue.setEnabled(false);
    EXPECT_FALSE(queue.hasEvents());
    EXPECT_EQ(16777216, queue.nextTime());
    queue.dispatch();
    EXPECT_FALSE(queue.push(6, 2));
    EXPECT_TRUE(probe.seen.empty());
    queue.setEnabled(true);
    queue.dispatch();
    queue.dispatch();
    EXPECT_EQ((std::vector<int>{1}), probe.seen);
}

TEST(TimeStampedQueue, ResetAndDiscardDropWhatWaits) {
    QueueProbe probe;
    TimeStampedQueue<int> queue(&QueueProbe::record, &probe);
    queue.push(1, 1);
    // Both calls drop waiting events without delivering them, and the queue takes new ones
    // straight afterwards.
    queue.discardWaiting();
    EXPECT_FALSE(queue.hasEvents());
    queue.push(1, 2);
    queue.reset();
    EXPECT_FALSE(queue.hasEvents());
    queue.push(1, 3);
    queue.dispatch();
    EXPECT_EQ((std::vector<int>{3}), probe.seen);
}

} // namespace ZORV_TEST_FILE
