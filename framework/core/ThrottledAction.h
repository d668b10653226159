#pragma once
// Halvern::ThrottledAction: work that runs once on the main thread a short delay after it was
// asked for. A subclass supplies the work as `run`.
//
// `trigger(delayMs)` (re)arms the action: any scheduled run is dropped and a new one-shot call
// is scheduled on the main timer, delayMs from now (the timer's own period adds to that). Two
// ways of using it:
// - debounce: trigger on every request; the work runs once, delayMs after the last request of
//   a burst;
// - throttle: trigger only while not pending (triggerIfIdle); the work runs at most once per
//   delayMs while requests keep coming, delayMs after the first request of each burst. `run`
//   reads the latest request when it happens, so the last request of a burst always lands.
// `cancel(runNow)` ends the scheduled call, running the work at once when asked. Destroying an
// armed action drops its run. An exception thrown by `run` is dropped; the action is idle
// afterwards and can be triggered again.
//
// Threading: trigger, cancel, the timer callback, run and the destructor all run on the main
// thread (requests come from the editor, the timer fires there); nothing is synchronised.

#include <cstdint>

#include "framework/core/MainTimer.h"

namespace Halvern {

class ThrottledAction {
public:
    // The timer (not owned) must outlive the action.
    explicit ThrottledAction(MainTimer* timer);
    virtual ~ThrottledAction();
    ThrottledAction(const ThrottledAction&) = delete;
    ThrottledAction& operator=(const ThrottledAction&) = delete;

    // Arms the action: one run delayMs from now, replacing any run scheduled before.
    void trigger(uint32_t delayMs);
    // Arms the action only when it is not pending; true when it armed it.
    bool triggerIfIdle(uint32_t delayMs);
    // Ends the scheduled call; with `runNow` a pending run happens at once instead.
    void cancel(bool runNow);

    // A run has been asked for and has not happened yet.
    bool isPending() const noexcept { return pending; }

protected:
    // The work. Runs on the main thread.
    virtual void run() = 0;

    MainTimer* timer = nullptr;
    bool pending = false;
    MainTimer::CallID callId;

private:
    // The scheduled callback: runs the work once and ends the timer call.
    bool onTimer(void*& userData);
    void runOnce();

    uint64_t armCount = 0; // counts trigger calls, to tell a run that armed the action again
};

} // namespace Halvern
