#pragma once
// How much of the main thread script timers may take. The main thread is the host's message
// thread: while a tick runs, the host's windows, its other plug-ins and this plug-in's editor
// wait. Two rules keep the timers of one engine instance to a bounded share of it:
//
// - `TimerTickPolicy`, per timer. After each tick it decides the next interval from how long
//   the tick took (d ms) against the interval the script asked for (at least the clock's
//   period):
//   - a tick longer than a quarter of the interval makes the timer wait 4 x d ms before its
//     next tick (it is slowed: alone, it keeps the thread busy a quarter of the time at most);
//     a tick within a quarter gives the asked interval back;
//   - a tick longer than the whole interval overran it; at the third overrun in a row
//     (kOverrunsBeforeStop) the timer is stopped (the owner shows one "Script Error" alert).
//   So a tick busy 1.9 s every 100 ms runs three times, about 7.6 s apart, and stops; a 30 ms
//   tick every 100 ms is slowed to 120 ms and runs on.
// - `ScriptTimeShare`, per engine instance, over all its timers together: a bucket of credit
//   that fills at a quarter of the time passing (kShareDivisor), up to kBurstMs, and that every
//   tick drains by its duration. A timer that comes due while the credit is used up skips that
//   turn (it comes due again one interval later). Many timers, or one long tick, thus never
//   take more than about a quarter of the thread over time.
//
// Both read times from the caller, so tests drive them with a made-up clock.
//
// Threading: main thread only (the script clock's passes).

#include <chrono>
#include <cstdint>

namespace Dvk {

class TimerTickPolicy {
public:
    static constexpr int64_t kShareDivisor = 4;
    static constexpr int kOverrunsBeforeStop = 3;

    struct Decision {
        bool stop = false;
        // The interval to schedule the next tick at (ms); the asked one unless slowed.
        uint32_t intervalMs = 0;
        bool slowed = false;
    };

    // After a tick that took `tickMs`, of a timer that asks for `askedMs` on a clock firing every
    // `periodMs`.
    Decision afterTick(int64_t tickMs, int32_t askedMs, uint32_t periodMs);
    // Forgets the overruns (the script changed the interval).
    void reset() { overruns = 0; }
    int consecutiveOverruns() const { return overruns; }

private:
    int overruns = 0;
};

class ScriptTimeShare {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr int64_t kShareDivisor = 4;
    static constexpr int64_t kBurstMs = 100;

    // Whether a tick may run at `now` (credit left); refills the credit for the time passed.
    bool mayRun(TimePoint now);
    // A tick ran from `start` to `end`: its duration is taken from the credit.
    void spent(TimePoint start, TimePoint end);
    // Credit in ms (negative while a long tick is being paid back).
    double creditMs() const { return credit; }

private:
    void refill(TimePoint now);

    double credit = static_cast<double>(kBurstMs);
    TimePoint last{};
    bool started = false;
};

} // namespace Dvk
