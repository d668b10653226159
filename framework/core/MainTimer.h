#pragma once
// The main-thread timer: runs scheduled calls, each at its own interval.
//
// A `MainTimer` fires every `periodMs` milliseconds (0 means 100). At each firing (`fire`) it
// makes one pass over its scheduled calls, in scheduling order: a call that is not finished and
// whose elapsed time since it last ran (since it was scheduled, the first time), in whole
// milliseconds compared as unsigned 32-bit numbers, has reached its interval is run. A call
// returning true gets "now" as its last-run time; one returning false is finished and its
// handle detached. Finished calls are removed at the end of the pass. An exception from a call
// ends the pass at once (it is swallowed; the calls after it wait for the next firing and the
// removal is skipped for that pass). Calls scheduled during a pass are first visited by the
// next pass. A call's effective period is the next multiple of the timer's period at or above
// its interval; an interval of 0 or below the period runs at every firing.
//
// One process-wide guard keeps passes from nesting: a firing that happens while a pass of any
// `MainTimer` is on the call stack (for example from a modal loop inside a callback) does
// nothing and leaves every call due for the next firing.
//
// Who fires the timers: the platform's main-thread periodic timer. Every live timer is listed
// process-wide; the host side (the plug-in shell's message-thread timer, or an editor idle)
// calls `MainTimer::fireDueTimers()` on the main thread often enough (every 10 ms or so), and
// each timer whose period has elapsed since its last firing is fired. Tests call `fire` directly
// and inject the clock that the pass reads.
//
// `CallID` is the movable handle that owns one scheduled call: destroying it, assigning over it
// or cancelling it ends the call.
//
// Threading: passes run on the main thread. Scheduling, cancelling, changing an interval and
// destroying handles may happen on any thread; they take the timer's lock (a recursive lock,
// so a callback may schedule or cancel calls of its own timer, also from inside `cancelCall`
// with run-once). Only the main thread removes calls. A timer must outlive the handles it gave
// out or be destroyed on the thread that destroys them; a timer must not be destroyed by one of
// its own callbacks.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>

namespace Halvern {

class MainTimer;

struct ScheduledCall;

class MainTimer {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using ClockFunction = std::function<TimePoint()>;
    using Callback = std::function<bool(void*&)>;

    // Handle of one scheduled call. Empty when default-constructed or detached.
    class CallID {
    public:
        CallID() = default;
        CallID(ScheduledCall* entry, MainTimer* timer);
        CallID(CallID&& other) noexcept;
        // Ends the call held so far, then takes over the other handle's call.
        CallID& operator=(CallID&& other) noexcept;
        CallID(const CallID&) = delete;
        CallID& operator=(const CallID&) = delete;
        // Ends the call (it is removed at the timer's next pass).
        ~CallID();

        // Ends the call without running it; an empty handle stays empty.
        void cancel() noexcept;
        // Changes the call's interval; its last-run time stays.
        void setInterval(uint32_t ms) noexcept;
        bool isActive() const noexcept;
        explicit operator bool() const noexcept { return isActive(); }
        const std::string& getName() const noexcept;

    private:
        friend class MainTimer;
        void endLocked() noexcept;  // timer lock held
        void takeOver(CallID& other) noexcept;

        ScheduledCall* entry = nullptr;
        MainTimer* timer = nullptr;
    };

    // periodMs 0 means 100. The timer starts at once. An empty clock means the steady clock.
    explicit MainTimer(uint32_t periodMs = 0, ClockFunction clock = {});
    // Stops the firings, detaches every handle and deletes every call.
    virtual ~MainTimer();
    MainTimer(const MainTimer&) = delete;
    MainTimer& operator=(const MainTimer&) = delete;

    // Appends a call whose last-run time is now.
    [[nodiscard]] CallID scheduleCall(Callback callback, uint32_t intervalMs,
                                      std::string name = {}, void* userData = nullptr);

    // The same for a member function `bool T::method(void*& userData)`.
    template <typename T>
    [[nodiscard]] CallID scheduleCall(T* object, bool (T::*method)(void*&), uint32_t intervalMs,
                                      std::string name = {}, void* userData = nullptr) {
        return scheduleCall([object, method](void*& data) { return (object->*method)(data); },
                            intervalMs, std::move(name), userData);
    }

    // When the handle holds a call: with `runOnce` runs its callback once more (result ignored,
    // exceptions swallowed), then ends the call and detaches the handle.
    void cancelCall(CallID& handle, bool runOnce);

    // The "timer fired" notification: runs one pass (see the file comment).
    void fire();

    uint32_t getPeriodMs() const noexcept { return periodMs; }
    // Calls in the list, finished ones not yet removed included.
    size_t getNumCalls() const;
    bool isTicking() const noexcept { return ticking.load(); }
    TimePoint now() const { return clock ? clock() : Clock::now(); }

    // Fires, on the calling (main) thread, every live timer whose period has elapsed since its
    // last firing. A timer that fell behind by more than one period fires once and is
    // rescheduled one period from `now`.
    static void fireDueTimers(TimePoint now = Clock::now());

private:
    void tick();
    void detachLocked(ScheduledCall& entry) noexcept;

    uint32_t periodMs;
    ClockFunction clock;
    std::list<ScheduledCall> calls;
    mutable std::recursive_mutex mutex;
    std::atomic<bool> ticking{false};
};

// One scheduled call of a `MainTimer`.
struct ScheduledCall {
    std::function<bool(void*&)> callback;    // true: call again
    void* userData = nullptr;
    std::atomic<uint32_t> intervalMs{0};     // 0: every firing
    MainTimer::TimePoint lastRun;
    std::atomic<bool> finished{false};       // never run again; removed by the next pass
    MainTimer::CallID* handle = nullptr;     // the owning handle, or null
    std::string name;                        // for diagnostics
};

} // namespace Halvern
