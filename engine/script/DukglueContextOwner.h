#pragma once
// The owner of an engine instance's script context, and the script timers that run on it.
//
// `DukglueContextOwner` holds one Duktape heap (made with createScriptHeap, so our fatal
// handler and the execution deadline apply) and one 100 ms main-thread clock (`MainTimer`).
// Every context it creates has the globals `alert`, `alertEx`, `debug` and `sleep`, the
// timer class (`JsTimer`: method `abort`, properties `code` and `ms`) and the method
// `createTimer` on the owner's own prototype; the engine derives from it, overrides
// `initContext` to add its `plugin` object and classes, and calls `destroyContext` before it
// makes a new context.
//
// Lifetimes, as this owner keeps them:
// - A timer owns itself; the owner lists every live timer. A timer ends when its tick yields the
//   empty text, when `abort()` is called, when its tick ran out of its time (below) or with the
//   owner. Timers belong to the clock, not to the context: `destroyContext` cuts their script
//   objects off in the context it destroys and lets them run on; a code timer then evaluates
//   its code in whatever context exists when it fires (none: the empty text, so it ends), a
//   method timer gets a new script object in a newer context, which has no `tick`, and fails.
// - A method timer whose tick fails (no `tick`, not callable, an error, a result that is no
//   string, no context) stays scheduled and is called again at the next period, as if it had
//   not run, until the script aborts it or gives it a working `tick`; the failure shows nothing.
// - A timer is deleted only after its own tick has returned: ending it during its tick (abort)
//   cancels its scheduled call and detaches its script object at once, and the tick deletes the
//   timer on its way out.
// - A heap is never destroyed under its own frames: when `destroyContext` runs while script code
//   of the heap is on the call stack (a native function called by a script, a timer's tick),
//   the owner lets go of the heap at once (`getContext` is null, a new context may be made) and
//   destroys it as soon as its script code has returned (at the end of the owner's own entry,
//   at the next `initContext`/`destroyContext`, or with the owner).
// - A script that never returns is stopped by the heap's deadline (kDefaultScriptTimeLimitMs
//   after its outermost entry) with RangeError "execution timeout"; the context stays usable.
//   The deadline covers native calls too: `sleep` never sleeps past it, and a native function
//   called after it is refused (ScriptHeap.h).
// - A timer's tick runs under the shorter time limit of ticks (kDefaultTimerTimeLimitMs): it
//   blocks the main thread, and it comes back every period. A tick that runs out of that time
//   (or breaks the heap) stops the timer with one "Script Error" alert: coming back at every
//   period it would hold the main thread, and the host, for good.
// - The timers get a bounded share of the main thread (ScriptTimerShare.h): a timer whose
//   ticks take long is slowed, and stopped with one "Script Error" alert when its ticks keep
//   overrunning its interval; all timers of the owner together skip their turns while they
//   have used up their share. The tick times are read from the script clock.
// - Each heap holds at most the owner's heap limit (kDefaultScriptHeapLimitBytes unless set):
//   beyond it allocations fail and the script gets the error "alloc failed".
// - interruptScripts (any thread) stops the current heap's scripts for good; destroying a heap
//   stops whatever script code its finalizers would run. Unloading never waits on a script.
//
// Threading: main thread only, but for interruptScripts. The context has no lock; the clock is a main-thread timer;
// code on other threads reaches scripts through the plug-in's main-thread queue.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "duktape.h"
#include "engine/script/ScriptHeap.h"
#include "engine/script/ScriptTimerShare.h"
#include "framework/core/MainTimer.h"

namespace Dvk {

class FileSystem;

class DukglueContextOwner {
public:
    // A script timer: evaluates `code` (or, with empty code, calls the script method `tick` of
    // its script object) every `ms` milliseconds on the owner's clock. Main thread only.
    class JsTimer {
    public:
        virtual ~JsTimer();
        JsTimer(const JsTimer&) = delete;
        JsTimer& operator=(const JsTimer&) = delete;

        // Ends the timer at once; inside its own tick the deletion waits for the tick's end.
        void abort();
        std::string getCode() const { return code; }
        // Used from the next tick on.
        void setCode(const std::string& text) { code = text; }
        int32_t getMs() const { return ms; }
        // Changes the interval of the scheduled call at once; the next tick is measured from
        // the last one. A negative interval never fires.
        void setMs(int32_t interval);

        bool isEnded() const { return ended; }

        Halvern::MainTimer::CallID callId;
        int32_t ms = 0;
        std::string code;
        DukglueContextOwner* owner = nullptr;

    private:
        friend class DukglueContextOwner;
        JsTimer(DukglueContextOwner& owner, std::string code, int32_t ms);

        // The clock's call: runs the tick and ends the timer after an empty result.
        bool onClock(void*& userData);
        // The tick's result: the evaluated code's text, or the text `tick` returned.
        std::string runTick();
        // Ends the timer: cancels its call and detaches its script object; deletion follows
        // at once, or at the end of the running tick.
        void end();
        // Cuts its script object (if any) off in the owner's current context.
        void detachScriptObject();

        // How a failed tick goes on: called again at the next period, or stopped with an alert.
        enum class TickFailure { None, Retry, Stop };

        TimerTickPolicy policy;
        bool ticking = false;
        bool ended = false;
    };

    // The script clock reads `clock` (empty: the steady clock), so tests drive the timers.
    explicit DukglueContextOwner(Halvern::MainTimer::ClockFunction clock = {});
    // Ends every timer, detaches the owner's script object and destroys the heap; the clock goes
    // with its scheduled calls.
    virtual ~DukglueContextOwner();
    DukglueContextOwner(const DukglueContextOwner&) = delete;
    DukglueContextOwner& operator=(const DukglueContextOwner&) = delete;

    // The context, or null while there is none.
    virtual duk_context* getContext() const { return context; }
    // Creates the context (after destroying any previous one) and registers the script
    // functions; when the heap cannot be made the context stays null.
    virtual void initContext();
    // Cuts the timers' script objects off (the timers run on), detaches the owner's own script
    // object and destroys the heap.
    virtual void destroyContext();

    // Evaluates the text as global code. The completion value as text; on a script error one
    // "Script Error" alert and the empty text; without a context the empty text.
    std::string evaluate(const char* text, size_t length);
    std::string evaluate(const std::string& text);

    // Runs, in the order the file system lists them (unsorted), the files of `folder` (a text
    // ending in "/") whose last path component ends exactly in ".js", down to `maxDepth`
    // sub-folder levels (0: the folder itself, -1: no limit). A failing file shows its alert and
    // the next one runs, but for a run inside an enclosing entry whose time is up: it stops
    // there and answers false.
    bool runAllScriptsInFolder(FileSystem& fileSystem, const std::string& folder, int maxDepth);

    // Script method `createTimer(code, ms)`: a new timer on the script clock.
    JsTimer* createTimer(const std::string& code, int32_t ms);

    // The 100 ms clock of the script timers (fired by the platform's main-thread timer).
    Halvern::MainTimer& getScriptClock() { return scriptClock; }
    // Live timers (ended ones whose tick is still running are not counted).
    size_t getNumTimers() const;

    // Clock and time limit of the execution deadline, for this context and every later one
    // (empty clock: the steady clock).
    void setScriptDeadlineClock(ScriptClock clock);
    void setScriptTimeLimit(int64_t milliseconds);
    // Time limit of each timer tick (from the next tick on).
    void setTimerTimeLimit(int64_t milliseconds);
    int64_t getTimerTimeLimit() const { return timerTimeLimitMs; }
    // Byte limit of this heap and of every later one.
    void setScriptHeapLimit(size_t bytes);
    size_t getScriptHeapLimit() const { return heapLimitBytes; }
    // Stops the running script and every later one of the current heap (a new context starts
    // afresh). Callable from any thread.
    void interruptScripts();

    // Time limit of a timer tick: ticks come back every period on the main thread.
    static constexpr int64_t kDefaultTimerTimeLimitMs = 2000;

    // The process-wide product name, the title of the `alert` function's alerts: "Dravik" until
    // the engine stores the plug-in description's name.
    static void setProductName(const std::string& name);
    static std::string getProductName();

    // What `sleep` calls to block the thread (default: std::this_thread::sleep_for); an empty
    // function restores the default. For tests, which must not sleep.
    using SleepFunction = std::function<void(int32_t milliseconds)>;
    static void setSleepFunction(SleepFunction function);

    // The longest `sleep` of one call; it never sleeps past the running script's deadline
    // either.
    static constexpr int32_t kMaxSleepMs = static_cast<int32_t>(kDefaultScriptTimeLimitMs);

private:
    void endAllTimers();
    void detachTimerScriptObjects();
    void forgetTimer(JsTimer* timer);
    // Destroys now, or (while its script code is on the call stack) later, the given heap.
    void retireHeap(duk_context* heap);
    void destroyRetiredHeaps(bool all);
    // Applies the deadline clock and limit to the current heap.
    void configureHeap(duk_context* heap);

    duk_context* context = nullptr;
    Halvern::MainTimer scriptClock;
    ScriptTimeShare timeShare;
    std::vector<JsTimer*> timers;
    std::vector<duk_context*> retiredHeaps;
    // Timer ticks in progress: a tick holds on to its heap (its time limit is restored on it
    // afterwards), so retired heaps are kept until the outermost tick has returned.
    int ticksRunning = 0;
    ScriptClock deadlineClock;
    int64_t timeLimitMs = kDefaultScriptTimeLimitMs;
    int64_t timerTimeLimitMs = kDefaultTimerTimeLimitMs;
    size_t heapLimitBytes = kDefaultScriptHeapLimitBytes;
    // Guards `context` against interruptScripts on other threads.
    std::mutex interruptMutex;
};

} // namespace Dvk
