// The time-stamped queue between two threads: one pushes 100,000 events while the other
// dispatches them; every event arrives once, in order and whole. No sleeps: the producer retries
// a full ring, the consumer spins until it has seen the last event.
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/midi/TimeStampedQueue.h"

#include "tests/support/TestFileNamespace.h"
#include <gtest/gtest.h>
#include <thread>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

struct QueueConsumer {
    int expected = 0;
    int faults = 0;
    static void take(void* self, const Q6Pitch& event) noexcept {
        auto* consumer = static_cast<QueueConsumer*>(self);
        const int n = event.sampleOffset;
        // Every field derives from the serial: a torn entry shows as a mismatch.
        const bool whole = event.status == static_cast<uint8_t>(0x30 | (n & 0x0F)) &&
                           event.rangeUp == static_cast<uint8_t>(n & 0x7F) &&
                           event.bend == static_cast<float>(n) * 0.5f && event.pitchOffset == -static_cast<float>(n);
        if (n != consumer->expected || !whole)
            ++consumer->faults;
        consumer->expected = n + 1;
    }
};

TEST(ConcurrencyTimeStampedQueue, EveryEventArrivesOnceInOrderAndWhole) {
    constexpr int kEvents = 100000;
    QueueConsumer consumer;
    TimeStampedQueue<Q6Pitch> queue(&QueueConsumer::take, &consumer);
    std::thread producer([&queue] {
        for (int n = 0; n < kEvents; ++n) {
            Q6Pitch event;
            event.status = static_cast<uint8_t>(0x30 | (n & 0x0F));
            event.rangeUp = static_cast<uint8_t>(n & 0x7F);
            event.sampleOffset = n;
            event.bend = static_cast<float>(n) * 0.5f;
            event.pitchOffset = -static_cast<float>(n);
            while (!queue.push(n & 63, event))
                std::this_thread::yield();
        }
    });
    while (consumer.expected < kEvents) {
        if (queue.hasEvents())
            queue.dispatch();
        else
            std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(0, consumer.faults);
    EXPECT_EQ(kEvents, consumer.expected);
    EXPECT_FALSE(queue.hasEvents());
}

} // namespace ZORV_TEST_FILE
