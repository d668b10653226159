/*
 * Checks the runner that carries work from any thread to the main thread: posts go into a ring,
 * and firing the timer drains it. The test thread plays the main thread, so work queued by a test
 * runs inside its own calls to fire. A post made on the main thread runs at once unless it is
 * forced into the queue. The later tests fill the ring to its limit, where a post has to drain it,
 * wait for room or be dropped, depending on who is posting. The runner is declared after its timer
 * and so is destroyed first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "framework/core/MainThread.h"
#include "framework/core/MainTimer.h"
#include "framework/core/ProcessingLock.h"
#include "framework/core/UiThreadRunner.h"
#include "tests/support/ScopedMainThread.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;
using zorv::test::ScopedMainThread;

namespace {

// Counts runs and deletions so that ownership can be checked.
struct CountingRunnable : Runnable {
    // The counters live in the test because they have to outlast the runnable, and they are atomic
    // because a runnable may be deleted on a thread other than the one that ran it.
    std::atomic<int>* runs;
    std::atomic<int>* deletions;
    bool fail;
    CountingRunnable(std::atomic<int>& r, std::atomic<int>& d, bool fail = false)
        : runs(&r), deletions(&d), fail(fail) {}
    ~CountingRunnable() override { ++*deletions; }
    void run() override {
        ++*runs;
        if (fail)
            throw std::runtime_error("run failed");
    }
};

} // namespace

TEST(UiThreadRunner, PostRunsAtOnceOnMainThreadUnlessForced) {
    ScopedMainThread scope;
    MainTimer timer(100);
    UiThreadRunner runner(&timer);
    std::vector<int> order;
    runner.postLambda([&] { order.push_back(1); }, false);
    EXPECT_EQ(order, (std::vector<int>{1}));
    runner.postLambda([&] { order.push_back(2); }, true);
    // Still one entry: the forced post waits for the timer even though this is the main thread.
    EXPECT_EQ(order.size(), 1u);
    timer.fire();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(UiThreadRunner, EventsFromOtherThreadsAreRaisedOnTheMainThread) {
    ScopedMainThread scope;
    MainTimer timer(100);
    UiThreadRunner runner(&timer);
    Event<float> tempo;
    std::vector<float> seen;
    std::vector<bool> onMain;

    runner.postEvent(tempo, false, 120.0f);  // no subscribers: nothing is posted
    EXPECT_TRUE(runner.getQueue().empty());

    auto id = tempo.subscribe([&](float bpm) {
        seen.push_back(bpm);
        onMain.push_back(isMainThread());
    });
    // Joining before looking at the results means the post has finished, so an empty list proves
    // that the event was queued and not raised on the posting thread. The argument 98.5 travels
    // with it.
    std::thread([&] { runner.postEvent(tempo, false, 98.5f); }).join();
    EXPECT_TRUE(seen.empty());
    timer.fire();
    EXPECT_EQ(seen, (std::vector<float>{98.5f}));
    EXPECT_EQ(onMain, (std::vector<bool>{true}));

    // A disabled event is treated like one without subscribers: the check comes at the post, and
    // nothing enters the queue.
    tempo.setEnabled(false);
    std::thread([&] { runner.postEvent(tempo, false, 60.0f); }).join();
    EXPECT_TRUE(runner.getQueue().empty());
}

TEST(UiThreadRunner, RunnablesAreDeletedAfterRunningFailingOrNeverRunning) {
    ScopedMainThread scope;
    std::atomic<int> runs{0}, deletions{0};
    {
        MainTimer timer(100);
        UiThreadRunner runner(&timer);
        // The failing runnable is queued first, so the second one only runs if the drain catches
        // the exception and goes on.
        runner.post(std::make_unique<CountingRunnable>(runs, deletions, true), true);
        runner.post(std::make_unique<CountingRunnable>(runs, deletions), true);
        timer.fire();
        EXPECT_EQ(runs.load(), 2);  // the failure did not stop the drain
        EXPECT_EQ(deletions.load(), 2);
        runner.stop();
        EXPECT_FALSE(runner.isDraining());
        // A stopped runner still accepts the post and owns the runnable; it stays queued until the
        // runner is destroyed at the end of this block.
        runner.post(std::make_unique<CountingRunnable>(runs, deletions), true);
        timer.fire();
        EXPECT_EQ(runs.load(), 2);  // not drained while stopped
    }
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(deletions.load(), 3);  // the runner deleted the queued one without running it
}

TEST(UiThreadRunner, AnEmptyLambdaThrowsWhenRunAndTheDrainGoesOn) {
    ScopedMainThread scope;
    LambdaToDelegate empty{std::function<void()>()};
    EXPECT_THROW(empty.run(), std::bad_function_call);

    MainTimer timer(100);
    UiThreadRunner runner(&timer);
    int runs = 0;
    // Queued ahead of the counting lambda, so its exception comes first and must not keep the
    // other from running.
    runner.postLambda(std::function<void()>(), true);
    runner.postLambda([&] { ++runs; }, true);
    timer.fire();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(runner.getQueue().empty());
}

TEST(UiThreadRunner, RunAllNowDrainsAndRestarts) {
    ScopedMainThread scope;
    MainTimer timer(100);
    UiThreadRunner runner(&timer);
    int runs = 0;
    runner.postLambda([&] { ++runs; }, true);
    // Runs the queue without the timer being fired, and leaves draining switched on for later
    // posts.
    runner.runAllNow();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(runner.isDraining());
}

TEST(UiThreadRunner, ForcedPostFromMainThreadIntoFullRingDoesNotWaitForItself) {
    ScopedMainThread scope;
    MainTimer timer(100);
    UiThreadRunner runner(&timer);
    // One slot of the ring stays free, so it holds capacity - 1 posts. With a capacity of 8, the
    // eighth post would find seven queued, run those and then queue itself, leaving one for the
    // timer.
    const int capacity = static_cast<int>(runner.getQueue().getCapacity());
    std::vector<int> order;
    order.reserve(static_cast<size_t>(capacity));
    for (int i = 0; i < capacity; ++i)  // one more than the ring holds
        runner.postLambda([&order, i] { order.push_back(i); }, true);
    // The last post drained the ring itself; nothing was lost and the order holds.
    ASSERT_EQ(order.size(), static_cast<size_t>(capacity - 1));
    timer.fire();
    ASSERT_EQ(order.size(), static_cast<size_t>(capacity));
    for (int i = 0; i < capacity; ++i)
        ASSERT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(UiThreadRunner, ManyPostersWaitForTheMainThreadAndLoseNothing) {
    ScopedMainThread scope;
    MainTimer timer(100);
    UiThreadRunner runner(&timer);
    constexpr int posters = 4;
    constexpr int perPoster = 8000;  // more than the ring holds: posters must wait for room
    std::atomic<int> runs{0}, deletions{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p) {
        threads.emplace_back([&] {
            for (int i = 0; i < perPoster; ++i)
                runner.post(std::make_unique<CountingRunnable>(runs, deletions), false);
        });
    }
    // The main thread has to keep draining until everything has run. Joining first would hang:
    // posters waiting for room would never get any.
    while (runs.load() < posters * perPoster)
        timer.fire();
    for (auto& t : threads)
        t.join();
    // Nothing should be left by now; a post queued twice would show up here as an extra run.
    timer.fire();
    EXPECT_EQ(runs.load(), posters * perPoster);
    EXPECT_EQ(deletions.load(), posters * perPoster);
}

// A thread that holds a processing mutex posts into a full ring while the main thread waits for
// that mutex: waiting for room would deadlock both. The post is dropped and counted instead.
TEST(UiThreadRunner, PosterHoldingTheProcessingLockNeverWaitsForAFullRing) {
    ScopedMainThread scope;
    MainTimer timer(100);
    UiThreadRunner runner(&timer);
    const int held = static_cast<int>(runner.getQueue().getCapacity()) - 1;
    std::atomic<int> runs{0}, deletions{0};
    // Filled from another thread, because an unforced post on the main thread would run at once
    // instead of taking a slot.
    std::thread([&] {
        for (int i = 0; i < held; ++i)
            runner.post(std::make_unique<CountingRunnable>(runs, deletions), false);
    }).join();

    std::mutex processingMutex;
    std::atomic<bool> locked{false};
    std::thread audio([&] {
        // Marks this thread as a holder for as long as the lock lives, which is how the post can
        // tell that it must not wait.
        ProcessingLock lock(processingMutex);
        EXPECT_TRUE(ProcessingLock::isHeldByCurrentThread());
        // Set only once the mutex is held, so the main thread cannot get to it first and miss the
        // situation under test.
        locked = true;
        runner.post(std::make_unique<CountingRunnable>(runs, deletions), false);
    });
    while (!locked.load())
        std::this_thread::yield();
    { std::lock_guard<std::mutex> wait(processingMutex); }  // the main thread needs the mutex
    audio.join();
    EXPECT_FALSE(ProcessingLock::isHeldByCurrentThread());
    EXPECT_EQ(runner.getQueue().getNumDroppedPosts(), 1u);
    // The dropped runnable was deleted without running; the ones in the ring are untouched until
    // the timer fires.
    EXPECT_EQ(deletions.load(), 1);
    timer.fire();
    EXPECT_EQ(runs.load(), held);
    EXPECT_EQ(deletions.load(), held + 1);

    // With room in the ring the same poster queues as before.
    std::thread([&] {
        // Holding the lock does not by itself cause a drop; only a full ring does, so the count of
        // dropped posts stays at 1.
        ProcessingLock lock(processingMutex);
        runner.post(std::make_unique<CountingRunnable>(runs, deletions), false);
    }).join();
    timer.fire();
    EXPECT_EQ(runs.load(), held + 1);
    EXPECT_EQ(runner.getQueue().getNumDroppedPosts(), 1u);
}

} // namespace ZORV_TEST_FILE
