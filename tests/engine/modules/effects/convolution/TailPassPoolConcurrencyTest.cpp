// The shared far-tail workers: a job still queued when its owner needs it is run by the owner
// (never waited for behind other jobs), a running one is waited for and counted, a withdrawn
// one never runs, and many owners on several threads each get every pass run exactly once.
// Latches, no sleeps.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/modules/effects/convolution/TailPassPool.h"
#include "tests/support/Latch.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::Conv::TailPassJob;
using Dvk::Conv::TailPassPool;
using zorv::test::Latch;

class CountingJob : public TailPassJob {
public:
    std::atomic<int> runs{0};
    std::atomic<std::thread::id> lastThread{};

protected:
    void runPass() noexcept override {
        lastThread.store(std::this_thread::get_id());
        runs.fetch_add(1);
    }
};

// Holds its pass at the start until the gate opens.
class GatedJob : public CountingJob {
public:
    Latch started;
    Latch gate;

protected:
    void runPass() noexcept override {
        started.open();
        gate.wait();
        CountingJob::runPass();
    }
};

TEST(TailPassPoolConcurrency, AQueuedJobIsRunByItsOwnerAndARunningOneIsWaitedFor) {
    TailPassPool pool(1);
    GatedJob busy;
    pool.submit(busy);
    busy.started.wait(); // the only worker is held
    CountingJob queued;
    pool.submit(queued);
    std::atomic<uint64_t> blocked{0};
    pool.wait(queued, &blocked);
    EXPECT_EQ(queued.runs.load(), 1);
    EXPECT_EQ(queued.lastThread.load(), std::this_thread::get_id());
    EXPECT_EQ(blocked.load(), 0u);

    std::thread owner([&] { pool.wait(busy, &blocked); });
    while (blocked.load() == 0)
        std::this_thread::yield();
    busy.gate.open();
    owner.join();
    EXPECT_EQ(busy.runs.load(), 1);
    EXPECT_EQ(blocked.load(), 1u);
    // Done: waiting again returns at once.
    pool.wait(busy, &blocked);
    EXPECT_EQ(blocked.load(), 1u);
}

TEST(TailPassPoolConcurrency, AWithdrawnJobNeverRuns) {
    TailPassPool pool(1);
    GatedJob busy;
    pool.submit(busy);
    busy.started.wait();
    CountingJob dropped;
    pool.submit(dropped);
    pool.withdraw(dropped);
    busy.gate.open();
    pool.withdraw(busy);
    pool.wait(dropped);
    EXPECT_EQ(dropped.runs.load(), 0);
    EXPECT_EQ(busy.runs.load(), 1);
}

TEST(TailPassPoolConcurrency, EveryPassOfManyOwnersRunsOnce) {
    constexpr int kOwners = 4;
    constexpr int kJobsPerOwner = 16;
    constexpr int kPasses = 200;
    TailPassPool pool(3);
    std::vector<CountingJob> jobs(kOwners * kJobsPerOwner);
    std::vector<std::thread> owners;
    for (int o = 0; o < kOwners; ++o)
        owners.emplace_back([&, o] {
            for (int pass = 0; pass < kPasses; ++pass)
                for (int j = 0; j < kJobsPerOwner; ++j) {
                    CountingJob& job = jobs[static_cast<size_t>(o * kJobsPerOwner + j)];
                    pool.wait(job); // the previous pass, as an engine does before the next
                    pool.submit(job);
                }
        });
    for (std::thread& owner : owners)
        owner.join();
    for (CountingJob& job : jobs) {
        pool.wait(job);
        EXPECT_EQ(job.runs.load(), kPasses);
    }
}

} // namespace
} // namespace ZORV_TEST_FILE
