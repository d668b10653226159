// Background processor: work runs once per trigger and the owner's wait sees it done; waiting
// without a trigger returns at once; teardown joins cleanly right after a trigger and waits for
// a unit of work in progress. Latches, no sleeps.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "engine/model/BackgroundProcessor.h"
#include "tests/support/Latch.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using zorv::test::Latch;

class CountingProcessor : public Dvk::BackgroundProcessor {
public:
    ~CountingProcessor() override { stopWorker(); }
    std::atomic<int> runs{0};
    int lastSeen = 0;  // written by process, read by the owner after waitUntilDone
    Latch* entered = nullptr;
    Latch* release = nullptr;
    std::atomic<bool>* finished = nullptr;  // set at the end of process (outlives the object)

protected:
    void process() override {
        if (entered != nullptr)
            entered->open();
        if (release != nullptr)
            release->wait();
        lastSeen = runs.fetch_add(1) + 1;
        if (finished != nullptr)
            *finished = true;
    }
};

// Two owners stopping the worker at the same moment: one joins it, the other returns once it is
// joined (two joins of one thread ended the process: std::terminate out of the noexcept stop).
// Repeated, each round's two stops released together by a latch.
TEST(BackgroundProcessor, TwoThreadsStoppingTheWorkerAtOnceJoinItOnce) {
    class Stoppable : public CountingProcessor {
    public:
        void stop() noexcept { stopWorker(); }
    };
    for (int round = 0; round < 200; ++round) {
        Stoppable processor;
        processor.trigger();
        Latch go;
        std::thread other([&] {
            go.wait();
            processor.stop();
        });
        go.open();
        processor.stop();
        other.join();
    }
}

TEST(BackgroundProcessor, WaitWithoutTriggerReturnsAtOnce) {
    CountingProcessor processor;
    processor.waitUntilDone();
    EXPECT_EQ(processor.runs.load(), 0);
}

TEST(BackgroundProcessor, EachTriggerThenWaitRunsTheWorkOnce) {
    CountingProcessor processor;
    for (int i = 1; i <= 500; ++i) {
        processor.trigger();
        processor.waitUntilDone();
        ASSERT_EQ(processor.lastSeen, i);
    }
    EXPECT_EQ(processor.runs.load(), 500);
}

TEST(BackgroundProcessor, TeardownRightAfterATriggerJoinsCleanly) {
    // Repeated to give the shutdown every chance to race the worker's wait.
    int ran = 0;
    for (int i = 0; i < 300; ++i) {
        auto processor = std::make_unique<CountingProcessor>();
        if (i % 2 == 0)
            processor->trigger();
        processor.reset();
        ++ran;
    }
    EXPECT_EQ(ran, 300);
}

TEST(BackgroundProcessor, TeardownWaitsForTheWorkInProgress) {
    Latch entered, release;
    auto processor = std::make_unique<CountingProcessor>();
    processor->entered = &entered;
    processor->release = &release;
    processor->trigger();
    entered.wait();
    std::atomic<bool> finished{false};
    std::atomic<bool> sawFinished{false};
    processor->finished = &finished;
    CountingProcessor* raw = processor.release();
    std::thread destroyer([&] {
        delete raw;  // joins the worker, which is inside process
        sawFinished = finished.load();
    });
    release.open();
    destroyer.join();
    EXPECT_TRUE(sawFinished.load());
}

TEST(BackgroundProcessor, WaitersOnOtherThreadsAllWakeWhenWorkEnds) {
    Latch entered, release;
    CountingProcessor processor;
    processor.entered = &entered;
    processor.release = &release;
    processor.trigger();
    entered.wait();
    std::thread a([&] { processor.waitUntilDone(); });
    std::thread b([&] { processor.waitUntilDone(); });
    release.open();
    a.join();
    b.join();
    EXPECT_EQ(processor.runs.load(), 1);
}

} // namespace

} // namespace ZORV_TEST_FILE
