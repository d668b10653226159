// The rules that keep script timers to a share of the main thread, on made-up times: a timer's
// next interval and its stop from the ticks it took, and the credit that all timers of an
// instance draw on.
#include "engine/script/ScriptTimerShare.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::ScriptTimeShare;
using Dvk::TimerTickPolicy;

struct Tick {
    int64_t tickMs;
    int32_t askedMs;
    bool stop;
    uint32_t intervalMs;  // when not stopped
};

TEST(TimerTickPolicy, SlowsLongTicksAndStopsATimerThatKeepsOverrunning) {
    const struct {
        const char* name;
        std::vector<Tick> ticks;
    } cases[] = {
        {"quick ticks keep the asked interval", {{5, 100, false, 100}, {25, 100, false, 100}}},
        {"a tick over a quarter waits four times its length", {{26, 100, false, 104}, {10, 100, false, 100}}},
        {"the clock's period counts for shorter intervals", {{30, 0, false, 120}, {30, 1, false, 120}, {20, 0, false, 0}}},
        {"a long tick within its interval is slowed, never stopped",
         {{500, 1000, false, 2000}, {900, 1000, false, 3600}, {1000, 1000, false, 4000}, {999, 1000, false, 3996}}},
        {"the third overrun in a row stops it", {{1900, 100, false, 7600}, {1900, 100, false, 7600}, {1900, 100, true, 0}}},
        {"a tick in time forgives the overruns",
         {{1900, 100, false, 7600}, {1900, 100, false, 7600}, {10, 100, false, 100}, {1900, 100, false, 7600},
          {1900, 100, false, 7600}, {1900, 100, true, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimerTickPolicy policy;
        for (size_t i = 0; i < c.ticks.size(); ++i) {
            const Tick& t = c.ticks[i];
            const TimerTickPolicy::Decision decision = policy.afterTick(t.tickMs, t.askedMs, 100);
            EXPECT_EQ(decision.stop, t.stop) << "tick " << i;
            if (!t.stop) {
                EXPECT_EQ(decision.intervalMs, t.intervalMs) << "tick " << i;
                EXPECT_EQ(decision.slowed, t.intervalMs != static_cast<uint32_t>(t.askedMs)) << "tick " << i;
            }
        }
    }
    // A new interval from the script starts the count afresh.
    TimerTickPolicy policy;
    policy.afterTick(1900, 100, 100);
    policy.afterTick(1900, 100, 100);
    policy.reset();
    EXPECT_FALSE(policy.afterTick(1900, 100, 100).stop);
    EXPECT_EQ(policy.consecutiveOverruns(), 1);
}

TEST(ScriptTimeShare, TicksDrawOnACreditThatFillsAtAQuarterOfTheTimePassing) {
    using namespace std::chrono;
    ScriptTimeShare share;
    const ScriptTimeShare::TimePoint t0 = steady_clock::time_point{} + hours(1);
    auto at = [t0](int64_t ms) { return t0 + milliseconds(ms); };

    ASSERT_TRUE(share.mayRun(at(0)));
    share.spent(at(0), at(1900));  // 100 - 1900, then the tick's own 1900 ms refill 475
    EXPECT_DOUBLE_EQ(share.creditMs(), -1325.0);
    EXPECT_FALSE(share.mayRun(at(7100)));  // -25
    EXPECT_FALSE(share.mayRun(at(7200)));  // 0: nothing left
    EXPECT_TRUE(share.mayRun(at(7300)));
    EXPECT_DOUBLE_EQ(share.creditMs(), 25.0);
    // Idle time fills it up to one burst only; a clock that goes back refills nothing.
    EXPECT_TRUE(share.mayRun(at(100000)));
    EXPECT_DOUBLE_EQ(share.creditMs(), ScriptTimeShare::kBurstMs);
    EXPECT_TRUE(share.mayRun(at(50000)));
    EXPECT_DOUBLE_EQ(share.creditMs(), ScriptTimeShare::kBurstMs);
    share.spent(at(100000), at(100150));
    EXPECT_DOUBLE_EQ(share.creditMs(), 100.0 - 150.0 + 37.5);
    EXPECT_FALSE(share.mayRun(at(100150))) << "the next timer of the same pass skips its turn";
}

} // namespace

} // namespace ZORV_TEST_FILE
