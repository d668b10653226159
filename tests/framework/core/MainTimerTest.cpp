/*
 * Exercises the timer that runs scheduled calls at their own intervals. Most tests replace its
 * clock with ManualClock, so elapsed time is exact and each firing is one explicit pass; the last
 * two use the real clock. Each scheduled call lives as long as its CallID handle, so the tests
 * keep handles in named variables even where they never read them. Together they fix when a call
 * is due, how it ends, and what happens on nesting, exceptions and use from two threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "framework/core/MainTimer.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;
using namespace std::chrono_literals;

namespace {

// A clock the test moves by hand; each step fires the timer once, as its platform timer would.
struct ManualClock {
    MainTimer::TimePoint time{std::chrono::seconds(1000)};
    MainTimer::ClockFunction function() {
        // The returned function keeps a pointer to this clock, so the clock must outlive the
        // timer; the tests declare it first for that reason.
        return [this] { return time; };
    }
    void advanceAndFire(MainTimer& timer, std::chrono::milliseconds step = 100ms) {
        // Time moves before the firing, so the pass already sees the new time.
        time += step;
        timer.fire();
    }
};

struct MemberTarget {
    int calls = 0;
    void* seen = nullptr;
    bool onTick(void*& data) {
        ++calls;
        seen = data;
        return true;
    }
};

} // namespace

TEST(MainTimer, PeriodDefaultsTo100) {
    MainTimer timer;
    EXPECT_EQ(timer.getPeriodMs(), 100u);
    MainTimer other(18);
    EXPECT_EQ(other.getPeriodMs(), 18u);
}

TEST(MainTimer, CallsRunAtTheirOwnIntervals) {
    ManualClock clock;
    MainTimer timer(100, clock.function());
    std::vector<int> ticksOf250, ticksOf0, ticksOf100;
    int tick = 0;
    auto slow = timer.scheduleCall([&](void*&) { ticksOf250.push_back(tick); return true; }, 250, "slow");
    auto every = timer.scheduleCall([&](void*&) { ticksOf0.push_back(tick); return true; }, 0, "every");
    auto period = timer.scheduleCall([&](void*&) { ticksOf100.push_back(tick); return true; }, 100, "period");
    // The callbacks capture tick by reference, so each one records the number of the pass that ran
    // it.
    for (tick = 1; tick <= 7; ++tick)
        clock.advanceAndFire(timer);
    // 250 ms on a 100 ms timer: every third tick (300 ms elapsed since the last run).
    EXPECT_EQ(ticksOf250, (std::vector<int>{3, 6}));
    EXPECT_EQ(ticksOf0, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(ticksOf100, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(slow.getName(), "slow");
}

TEST(MainTimer, MemberCallbackGetsUserData) {
    ManualClock clock;
    MainTimer timer(100, clock.function());
    MemberTarget target;
    int marker = 0;
    // The handle is unused but must be kept: a temporary would be destroyed at the end of the
    // statement and end the call.
    auto id = timer.scheduleCall(&target, &MemberTarget::onTick, 0, "member", &marker);
    clock.advanceAndFire(timer);
    EXPECT_EQ(target.calls, 1);
    EXPECT_EQ(target.seen, &marker);
}

TEST(MainTimer, FalseEndsTheCallAndDetachesItsHandle) {
    ManualClock clock;
    MainTimer timer(100, clock.function());
    int calls = 0;
    auto id = timer.scheduleCall([&](void*&) { ++calls; return false; }, 0);
    EXPECT_TRUE(id.isActive());
    clock.advanceAndFire(timer);
    // The second firing shows that a call that returned false is not run again.
    clock.advanceAndFire(timer);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(id.isActive());
    EXPECT_EQ(timer.getNumCalls(), 0u);
}

TEST(MainTimer, HandlesEndTheirCalls) {
    ManualClock clock;
    MainTimer timer(100, clock.function());
    int a = 0, b = 0, c = 0;
    {
        auto dropped = timer.scheduleCall([&](void*&) { ++a; return true; }, 0);
    }
    auto held = timer.scheduleCall([&](void*&) { ++b; return true; }, 0);
    held = timer.scheduleCall([&](void*&) { ++c; return true; }, 0);  // ends the b call
    auto cancelled = timer.scheduleCall([&](void*&) { ++a; return true; }, 0);
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isActive());
    cancelled.cancel();  // an empty handle stays empty
    clock.advanceAndFire(timer);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(timer.getNumCalls(), 1u);  // finished calls were removed by the pass
    // Moving hands the running call over without ending it: the old handle goes inactive, and the
    // next firing still raises c to 2.
    MainTimer::CallID moved(std::move(held));
    EXPECT_FALSE(held.isActive());
    clock.advanceAndFire(timer);
    EXPECT_EQ(c, 2);
}

TEST(MainTimer, CancelWithRunOnceRunsExactlyOnceMore) {
    ManualClock clock;
    MainTimer timer(100, clock.function());
    int calls = 0;
    auto id = timer.scheduleCall([&](void*&) { ++calls; return true; }, 1000);
    // With true, the call runs immediately, although none of its 1000 ms have passed, and is then
    // ended.
    timer.cancelCall(id, true);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(id.isActive());
    // The handle is already detached, so there is no second run. The 2000 ms step afterwards
    // exceeds the 1000 ms interval and would expose a call that was still scheduled.
    timer.cancelCall(id, true);
    clock.advanceAndFire(timer, 2000ms);
    EXPECT_EQ(calls, 1);

    auto quiet = timer.scheduleCall([&](void*&) { ++calls; return true; }, 0);
    timer.cancelCall(quiet, false);
    EXPECT_EQ(calls, 1);
}

TEST(MainTimer, SetIntervalKeepsLastRun) {
    ManualClock clock;
    MainTimer timer(100, clock.function());
    int calls = 0;
    auto id = timer.scheduleCall([&](void*&) { ++calls; return true; }, 1000);
    clock.advanceAndFire(timer);  // 100 ms since scheduling
    // Changing the interval does not restart the wait. If it did, only 100 of the 200 ms would
    // have passed at the next firing.
    id.setInterval(200);
    clock.advanceAndFire(timer);  // 200 ms: due now
    EXPECT_EQ(calls, 1);
}

TEST(MainTimer, NestedFiringDoesNothing) {
    ManualClock clock;
    MainTimer outer(100, clock.function());
    MainTimer inner(100, clock.function());
    int innerCalls = 0;
    auto innerId = inner.scheduleCall([&](void*&) { ++innerCalls; return true; }, 0);
    // The guard spans all timers, not just the one that is firing: inner is a separate object, yet
    // its fire() is ignored while outer runs a callback. The call to outer.fire() would recurse
    // without end if it were not ignored.
    auto outerId = outer.scheduleCall([&](void*&) {
        inner.fire();  // e.g. a modal loop inside a callback
        outer.fire();
        return true;
    }, 0);
    clock.advanceAndFire(outer);
    EXPECT_EQ(innerCalls, 0);
    EXPECT_FALSE(outer.isTicking());
    inner.fire();
    EXPECT_EQ(innerCalls, 1);  // still due at the next firing
}

TEST(MainTimer, ExceptionEndsThePassAndLaterCallsWait) {
    ManualClock clock;
    MainTimer timer(100, clock.function());
    int throws = 0, after = 0;
    bool fail = true;
    // The interval of 150 ms makes this call due at the second firing but not the first. It is
    // scheduled before the other call, so its exception decides whether that one still runs in the
    // same pass.
    auto thrower = timer.scheduleCall([&](void*&) {
        ++throws;
        if (fail)
            throw std::runtime_error("boom");
        return true;
    }, 150);
    auto later = timer.scheduleCall([&](void*&) { ++after; return true; }, 0);
    clock.advanceAndFire(timer);  // 100 ms: thrower not due yet
    EXPECT_EQ(after, 1);
    clock.advanceAndFire(timer);  // 200 ms: thrower throws, later is skipped
    EXPECT_EQ(throws, 1);
    EXPECT_EQ(after, 1);
    // Had the throw counted as a run at 200 ms, only 100 of the 150 ms would have passed at the
    // next firing and throws would stay at 1.
    fail = false;
    clock.advanceAndFire(timer);  // the failed call kept its old last-run time: due again
    EXPECT_EQ(throws, 2);
    EXPECT_EQ(after, 2);
}

TEST(MainTimer, CallsScheduledDuringAPassWaitForTheNextOne) {
    ManualClock clock;
    MainTimer timer(100, clock.function());
    int added = 0;
    // Keeps the handles of the added calls, which would otherwise end as soon as the callback
    // returned.
    std::vector<MainTimer::CallID> ids;
    auto adder = timer.scheduleCall([&](void*&) {
        ids.push_back(timer.scheduleCall([&](void*&) { ++added; return true; }, 0));
        // True after the first push and false after the second, so the adder ends in pass two.
        // Pass one adds a call, pass two runs it and adds another, pass three runs both: 0, 1,
        // then 3.
        return ids.size() < 2;
    }, 0);
    clock.advanceAndFire(timer);
    EXPECT_EQ(added, 0);
    clock.advanceAndFire(timer);
    EXPECT_EQ(added, 1);
    clock.advanceAndFire(timer);
    EXPECT_EQ(added, 3);  // two added calls, each once
}

TEST(MainTimer, HandleOutlivingItsTimerIsInert) {
    MainTimer::CallID id;
    {
        MainTimer timer(100);
        id = timer.scheduleCall([](void*&) { return true; }, 0);
        EXPECT_TRUE(id.isActive());
    }
    EXPECT_FALSE(id.isActive());
    // Both operations must do nothing on a handle whose timer is gone.
    id.setInterval(5);
    id.cancel();
}

TEST(MainTimer, FireDueTimersFiresTimersWhosePeriodElapsed) {
    auto fast = std::make_unique<MainTimer>(50);
    auto slow = std::make_unique<MainTimer>(10000);
    int fastCalls = 0, slowCalls = 0;
    auto a = fast->scheduleCall([&](void*&) { ++fastCalls; return true; }, 0);
    auto b = slow->scheduleCall([&](void*&) { ++slowCalls; return true; }, 0);
    // Read after both timers exist, so start + 60ms lies at least 60 ms after their creation,
    // enough for the 50 ms period and far short of 10000 ms.
    const auto start = MainTimer::Clock::now();
    MainTimer::fireDueTimers(start + 60ms);
    EXPECT_EQ(fastCalls, 1);
    EXPECT_EQ(slowCalls, 0);
    MainTimer::fireDueTimers(start + 61ms);  // not yet a period later
    EXPECT_EQ(fastCalls, 1);
    // 19940 ms have passed since the last firing, hundreds of periods of 50 ms, yet the missed
    // ones are not made up.
    MainTimer::fireDueTimers(start + 20000ms);
    EXPECT_EQ(fastCalls, 2);  // fell behind: fires once
    EXPECT_EQ(slowCalls, 1);
    slow.reset();
    MainTimer::fireDueTimers(start + 40000ms);  // a destroyed timer is not fired
    EXPECT_EQ(fastCalls, 3);
}

TEST(MainTimer, SchedulingFromAnotherThreadWhileFiring) {
    MainTimer timer(100);
    std::atomic<int> runs{0};
    std::atomic<bool> done{false};
    std::thread scheduler([&] {
        for (int i = 0; i < 2000; ++i) {
            // Each handle is created and destroyed on this thread while the other one is inside
            // fire(), so scheduling, changing and ending calls all overlap with passes. How many
            // calls get to run depends on timing, so runs is not checked.
            auto id = timer.scheduleCall([&](void*&) { ++runs; return true; }, 0);
            if (i % 3 == 0)
                id.setInterval(1);
            // The handle ends the call at the end of the iteration.
        }
        done = true;
    });
    int passes = 0;
    // At least ten passes run even if the scheduler thread finishes first.
    while (!done.load() || passes < 10) {
        timer.fire();
        ++passes;
    }
    scheduler.join();
    // Ended calls are removed by a pass, so one more is needed after the join before the count can
    // be zero.
    timer.fire();
    EXPECT_EQ(timer.getNumCalls(), 0u);
}

} // namespace ZORV_TEST_FILE
