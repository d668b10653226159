/*
 * Checks queues that carry a function and its two pointer arguments from posting threads to the
 * thread that calls drain. Helpers turn numbers into pointers and back, so a message carries its
 * own identity and the collected numbers show what ran and in which order. The smaller cases pin
 * dropping when full, bad messages and immediate execution on the main thread. The last one sets
 * several writers against one draining thread and balances messages run against messages dropped.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "framework/core/MainThread.h"
#include "framework/core/RunnableQueue.h"
#include "tests/support/ScopedMainThread.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;
using zorv::test::ScopedMainThread;

namespace {

void* asPointer(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
uintptr_t asNumber(void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// The vector has no lock, so messages using it may run on only one thread at a time.
void recordInto(void* list, void* value) {
    static_cast<std::vector<uintptr_t>*>(list)->push_back(asNumber(value));
}

void throwAlways(void*, void*) {
    throw std::runtime_error("queued failure");
}

} // namespace

TEST(MainThread, RecordedThreadIsTheMainThread) {
    ScopedMainThread scope;
    EXPECT_TRUE(isMainThread());
    EXPECT_TRUE(UiThreadRunnableChecker::isCurrentThread());
    EXPECT_FALSE(VoidThreadRunnableChecker::isCurrentThread());
    bool otherIsMain = true;
    // Joined before the flag is read, so a plain bool is enough.
    std::thread([&] { otherIsMain = isMainThread(); }).join();
    EXPECT_FALSE(otherIsMain);
    // A newer plug-in constructed on another thread takes the role over.
    std::thread([] { setCurrentThreadAsMainThread(); }).join();
    EXPECT_FALSE(isMainThread());
}

TEST(RunnableQueue, FullRingKeepsTheNewestMessages) {
    ToAudioThreadQueue queue;
    std::vector<uintptr_t> ran;
    // Posts one message more than the ring holds: 0 to 10239 go in, 0 is pushed out, and 1 to
    // 10239 remain.
    for (uintptr_t i = 0; i < 10240; ++i)
        queue.post(&recordInto, &ran, asPointer(i));
    EXPECT_EQ(queue.size(), 10239u);
    queue.drain();
    ASSERT_EQ(ran.size(), 10239u);
    EXPECT_EQ(ran.front(), 1u);  // the oldest was dropped
    EXPECT_EQ(ran.back(), 10239u);
    for (size_t i = 1; i < ran.size(); ++i)
        ASSERT_EQ(ran[i], ran[i - 1] + 1);
    EXPECT_TRUE(queue.empty());
}

// The two bad messages sit between two good ones, so 2 is recorded only if drain carries on past
// both.
TEST(RunnableQueue, DrainSkipsNullAndSwallowsExceptions) {
    ToAudioThreadQueue queue;
    std::vector<uintptr_t> ran;
    queue.post(&recordInto, &ran, asPointer(1));
    queue.post(nullptr, nullptr, nullptr);
    queue.post(&throwAlways);
    queue.post(&recordInto, &ran, asPointer(2));
    queue.drain();
    EXPECT_EQ(ran, (std::vector<uintptr_t>{1, 2}));
}

TEST(RunnableQueue, MainThreadPostRunsAtOnceOnlyOnTheMainThread) {
    ScopedMainThread scope;
    std::vector<uintptr_t> ran;
    ToMainThreadQueue toMain;
    toMain.post(&recordInto, &ran, asPointer(7));
    EXPECT_EQ(ran, (std::vector<uintptr_t>{7}));  // before post returned
    EXPECT_TRUE(toMain.empty());

    // The posting thread is not the main one, so 8 has to wait in the queue until drain runs here.
    std::thread([&] { toMain.post(&recordInto, &ran, asPointer(8)); }).join();
    EXPECT_EQ(ran.size(), 1u);
    toMain.drain();
    EXPECT_EQ(ran, (std::vector<uintptr_t>{7, 8}));

    // The audio-thread queue never runs a message at once, whoever posts.
    ToAudioThreadQueue toAudio;
    toAudio.post(&recordInto, &ran, asPointer(9));
    EXPECT_EQ(ran.size(), 2u);
    toAudio.drain();
    EXPECT_EQ(ran.back(), 9u);
}

namespace {

// Shared state of the stress test: one counter per message id.
struct StressState {
    static constexpr uintptr_t writers = 4;
    // Must stay below 2^20, because the sequence number takes the low 20 bits of a message id.
    static constexpr uintptr_t perWriter = 20000;
    // The trailing parentheses start all 4 * 20000 = 80000 counters at zero.
    std::unique_ptr<std::atomic<int>[]> runs{new std::atomic<int>[writers * perWriter]()};
    // Holds the sequence number plus one, so 0 means nothing has run yet for that writer. Plain
    // integers are enough because the messages run on the one draining thread.
    std::vector<uintptr_t> lastSeen = std::vector<uintptr_t>(writers, 0);
    std::atomic<int> torn{0};
    std::atomic<int> outOfOrder{0};
    std::atomic<long> executed{0};
};

// Both message arguments are taken up by the id and its check value, so the state is reached
// through this pointer. It has to be set before the first post.
StressState* stress = nullptr;

constexpr uintptr_t checksumMask = 0x5a5a5a5a;

void stressMessage(void* a, void* b) {
    const uintptr_t id = asNumber(a);
    // The second argument is the id with the mask bits flipped, so halves of two different
    // messages do not match. Returning here also keeps a broken id from indexing outside the
    // counters.
    if ((id ^ checksumMask) != asNumber(b) || id == 0) {
        ++stress->torn;
        return;
    }
    // Undoes the packing done by the writers: writer 2 with sequence 5 posts (3 << 20) | 5, which
    // gives back 2 and 5 and counts at 2 * 20000 + 5 = 40005. Writers are packed from 1, so that
    // no valid id is 0.
    const uintptr_t writer = (id >> 20) - 1;
    const uintptr_t sequence = id & 0xFFFFF;
    ++stress->runs[writer * StressState::perWriter + sequence];
    // Each writer's messages come out in the order it posted them.
    if (stress->lastSeen[writer] != 0 && sequence <= stress->lastSeen[writer] - 1)
        ++stress->outOfOrder;
    // After sequence 7 this holds 8, and a later 7 or less counts as out of order. Gaps are fine,
    // since dropped messages leave them.
    stress->lastSeen[writer] = sequence + 1;
    ++stress->executed;
}

} // namespace

TEST(RunnableQueue, ManyWritersOneReaderNeverRunTwiceOrTorn) {
    StressState state;
    stress = &state;
    // A small ring so that the drop-oldest path is taken often.
    SimpleAsyncRunnableQueue<LockFreeQueue<SimpleAsyncRunnableQueueMessage>, VoidThreadRunnableChecker>
        queue(64);
    // Kept apart because they concern different messages: an older one pushed out to make room, or
    // the new one that was not stored.
    std::atomic<long> droppedOldest{0}, droppedNew{0};
    std::atomic<int> writersDone{0};
    std::vector<std::thread> threads;
    for (uintptr_t w = 0; w < StressState::writers; ++w) {
        threads.emplace_back([&, w] {
            for (uintptr_t s = 0; s < StressState::perWriter; ++s) {
                const uintptr_t id = ((w + 1) << 20) | s;
                const auto result = queue.post(&stressMessage, asPointer(id), asPointer(id ^ checksumMask));
                droppedOldest += result.droppedOldest ? 1 : 0;
                droppedNew += result.stored ? 0 : 1;
            }
            ++writersDone;
        });
    }
    while (writersDone.load() < static_cast<int>(StressState::writers))
        queue.drain();
    for (auto& t : threads)
        t.join();
    // The last posts can land after the loop's final drain, so what is left runs here, once no
    // writer can add more.
    queue.drain();

    EXPECT_EQ(state.torn.load(), 0);
    EXPECT_EQ(state.outOfOrder.load(), 0);
    long total = static_cast<long>(StressState::writers * StressState::perWriter);
    for (long i = 0; i < total; ++i)
        ASSERT_LE(state.runs[i].load(), 1) << "message " << i << " ran twice";
    // Every message either ran or was dropped exactly once.
    EXPECT_EQ(state.executed.load() + droppedOldest.load() + droppedNew.load(), total);
    EXPECT_TRUE(queue.empty());
    stress = nullptr;
}

} // namespace ZORV_TEST_FILE
