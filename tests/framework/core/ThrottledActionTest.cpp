/*
 * Drives a throttled action on a hand-moved clock, so delays are tested to the step without any
 * real waiting. Advancing the clock moves the time and fires the timer, the timer calls the action
 * once its delay has passed, and the action notes the clock time of the run. In each test the
 * clock is declared before the action, so the timer outlives the action registered with it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <vector>

#include "framework/core/ThrottledAction.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;
using namespace std::chrono_literals;

namespace {

// The timer's clock, moved by hand; every step fires the timer once.
struct Clock {
    MainTimer::TimePoint time{std::chrono::seconds(500)};
    // Reads the time through this object's address, so a Clock must stay where it was built; tests
    // hand it on by reference.
    MainTimer timer{10, [this] { return time; }};

    // Rounds up to whole steps: 50ms fires at 10, 20, 30, 40 and 50, while 25ms would move the
    // clock by 30.
    void advance(std::chrono::milliseconds by, std::chrono::milliseconds step = 10ms) {
        for (auto passed = 0ms; passed < by; passed += step) {
            time += step;
            timer.fire();
        }
    }
    long elapsedMs() const {
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(
                        time - MainTimer::TimePoint(std::chrono::seconds(500)))
                        .count());
    }
};

struct RecordingAction : ThrottledAction {
    Clock& clock;
    std::vector<long> runs;  // clock times of the runs
    std::function<void()> work;
    explicit RecordingAction(Clock& c) : ThrottledAction(&c.timer), clock(c) {}
    void run() override {
        // Noted before the work is called, so a run that throws is still counted.
        runs.push_back(clock.elapsedMs());
        if (work)
            work();
    }
};

} // namespace

TEST(ThrottledAction, EveryTriggerRestartsTheDelay) {
    Clock clock;
    RecordingAction action(clock);
    EXPECT_FALSE(action.isPending());
    action.trigger(100);
    EXPECT_TRUE(action.isPending());
    clock.advance(50ms);
    action.trigger(100);
    // The second trigger came at 50, so the run is due at 150; the first deadline at 100 passes
    // without one.
    clock.advance(300ms);
    EXPECT_EQ(action.runs, std::vector<long>{150});
    EXPECT_FALSE(action.isPending());
    // The one-shot call is gone from the timer.
    EXPECT_EQ(clock.timer.getNumCalls(), 0u);
}

TEST(ThrottledAction, TriggerIfIdleLeavesAnArmedActionAlone) {
    Clock clock;
    RecordingAction action(clock);
    EXPECT_TRUE(action.triggerIfIdle(100));
    clock.advance(50ms);
    EXPECT_FALSE(action.triggerIfIdle(100));
    // Moves to 110, past the deadline of 100 set by the first call. Had the refused call restarted
    // the delay, the run would come at 150 and the list would still be empty.
    clock.advance(60ms);
    EXPECT_EQ(action.runs, std::vector<long>{100});
    EXPECT_TRUE(action.triggerIfIdle(100));
}

TEST(ThrottledAction, DestroyingAnArmedActionDropsTheRun) {
    Clock clock;
    {
        RecordingAction action(clock);
        action.trigger(100);
        clock.advance(50ms);
        EXPECT_EQ(clock.timer.getNumCalls(), 1u);
    }
    clock.advance(200ms); // a run would touch the destroyed action (caught by ASan)
    EXPECT_EQ(clock.timer.getNumCalls(), 0u);
}

TEST(ThrottledAction, AThrowingRunLeavesTheActionIdleAndUsable) {
    Clock clock;
    RecordingAction action(clock);
    action.work = [] { throw std::runtime_error("rebuild failed"); };
    action.trigger(100);
    // The exception must stay inside the timer's fire: one that got out would end the test here.
    clock.advance(100ms);
    EXPECT_EQ(action.runs.size(), 1u);
    EXPECT_FALSE(action.isPending());

    action.work = nullptr;
    action.trigger(100);
    clock.advance(100ms);
    EXPECT_EQ(action.runs, (std::vector<long>{100, 200}));
}

TEST(ThrottledAction, CancelRunsAtOnceOrDrops) {
    Clock clock;
    RecordingAction action(clock);
    action.trigger(100);
    clock.advance(20ms);
    action.cancel(true);
    EXPECT_EQ(action.runs, std::vector<long>{20});
    EXPECT_FALSE(action.isPending());

    action.trigger(100);
    action.cancel(false);
    action.cancel(true); // nothing pending any more: no run
    clock.advance(200ms);
    EXPECT_EQ(action.runs, std::vector<long>{20});
}

TEST(ThrottledAction, ARunThatArmsAgainStaysPending) {
    Clock clock;
    RecordingAction action(clock);
    int reruns = 1;
    // Arms again from inside the first run only. The pending state has to be cleared before the
    // run starts, since clearing it afterwards would wipe out this new trigger.
    action.work = [&] {
        if (reruns-- > 0)
            action.trigger(100);
    };
    action.trigger(100);
    clock.advance(100ms);
    EXPECT_TRUE(action.isPending());
    clock.advance(100ms);
    EXPECT_EQ(action.runs, (std::vector<long>{100, 200}));
    EXPECT_FALSE(action.isPending());
}

TEST(ThrottledAction, WithoutATimerNothingIsScheduled) {
    struct Idle : ThrottledAction {
        int runs = 0;
        Idle() : ThrottledAction(nullptr) {}
        void run() override { ++runs; }
    } action;
    action.trigger(100);
    EXPECT_FALSE(action.isPending());
    action.cancel(true);
    EXPECT_EQ(action.runs, 0);
}

} // namespace ZORV_TEST_FILE
