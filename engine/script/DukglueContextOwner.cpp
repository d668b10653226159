#include "engine/script/DukglueContextOwner.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "engine/project/FileSystem.h"
#include "engine/script/DukException.h"
#include "engine/script/ScriptNative.h"
#include "engine/script/ScriptObjectRegistry.h"
#include "framework/core/Alerts.h"

namespace Dvk {

namespace {

struct ProcessWideScriptSettings {
    std::mutex mutex;
    std::string productName = "Dravik";
    DukglueContextOwner::SleepFunction sleep;
};

ProcessWideScriptSettings& settings() {
    // Never destroyed: script contexts may outlive static destruction order.
    static auto* instance = new ProcessWideScriptSettings;
    return *instance;
}

// --- the global script functions of every context ---

void scriptAlert(const std::string& text) {
    Halvern::messageBox(DukglueContextOwner::getProductName(), text, 0, false);
}

// Buttons beyond the third are ignored. An empty list is left to the alert layer, which shows
// a single "OK" button (answer 0).
int32_t scriptAlertEx(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
                      int32_t level) {
    std::vector<std::string> shown(buttons.begin(), buttons.begin() + std::min<size_t>(buttons.size(), 3));
    return Halvern::showAlert(title, text, level, shown);
}

// Checks that its argument is a string (the binding layer raises otherwise) and writes nothing.
void scriptDebug(const std::string&) {}

// Sleeps at most until the running script's deadline: a script whose time is up is refused the
// call (the binding layer raises its timeout), so a loop of sleeps ends at the deadline. The
// wait ends early when the heap is interrupted (an unload).
void scriptSleep(int32_t ms) {
    if (ms <= 0) {
        return;
    }
    duk_context* heap = getRunningScriptHeap();
    const int64_t wait = std::min<int64_t>({ms, DukglueContextOwner::kMaxSleepMs, getScriptTimeLeft(heap)});
    if (wait <= 0) {
        return;
    }
    DukglueContextOwner::SleepFunction sleep;
    {
        std::lock_guard<std::mutex> lock(settings().mutex);
        sleep = settings().sleep;
    }
    if (sleep) {
        sleep(static_cast<int32_t>(wait));
    } else {
        waitInScript(heap, wait);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// JsTimer

DukglueContextOwner::JsTimer::JsTimer(DukglueContextOwner& timerOwner, std::string text, int32_t interval)
    : ms(interval), code(std::move(text)), owner(&timerOwner) {
    // A negative interval becomes a huge unsigned one: the call never comes due.
    callId = owner->scriptClock.scheduleCall([this](void*& userData) { return onClock(userData); },
                                             static_cast<uint32_t>(interval));
}

DukglueContextOwner::JsTimer::~JsTimer() {
    // Normally ended (and detached) already; a timer deleted otherwise detaches here.
    detachScriptObject();
}

void DukglueContextOwner::JsTimer::abort() {
    end();
}

void DukglueContextOwner::JsTimer::setMs(int32_t interval) {
    ms = interval;
    policy.reset();
    callId.setInterval(static_cast<uint32_t>(interval));
}

void DukglueContextOwner::JsTimer::end() {
    if (ended) {
        return;
    }
    ended = true;
    callId.cancel();
    detachScriptObject();
    owner->forgetTimer(this);
    if (!ticking) {
        delete this;
    }
    // While ticking, onClock deletes the timer once the tick has returned.
}

void DukglueContextOwner::JsTimer::detachScriptObject() {
    // The timer's script object lives in the owner's current context (the one of an earlier
    // context went with it: destroyContext detached it there).
    duk_context* ctx = owner->context;
    if (ctx == nullptr) {
        return;
    }
    try {
        // Later calls on the script object raise "Invalid native object for 'this'".
        ScriptObjectRegistry::invalidateNativeObject(ctx, this);
    } catch (const DukException&) {
        // A broken heap: nothing of it is used again.
    }
}

bool DukglueContextOwner::JsTimer::onClock(void*&) {
    if (ended) {
        return false;
    }
    DukglueContextOwner* timerOwner = owner;
    const Halvern::MainTimer::TimePoint start = timerOwner->scriptClock.now();
    if (!timerOwner->timeShare.mayRun(start)) {
        return true; // the instance's timers used their share of the thread: next turn
    }
    ticking = true;
    ++timerOwner->ticksRunning;
    TickFailure failure = TickFailure::None;
    std::string result;
    std::string error;
    try {
        // A tick blocks the main thread: it gets the (shorter) time limit of timer ticks.
        ScopedScriptTimeLimit limit(timerOwner->context, timerOwner->timerTimeLimitMs);
        result = runTick();
    } catch (const DukFatalErrorException& exception) {
        failure = TickFailure::Stop; // the heap broke: nothing of it runs again
        error = exception.what();
    } catch (const std::exception& exception) {
        // The tick method is missing, not callable, failed or returned no string: the timer
        // stays scheduled and fails again at the next period, until the script aborts it or
        // gives it a working `tick`. A tick that ran out of its time is the exception: coming
        // back at every period it would hold the main thread (and the host) for good, so that
        // timer is stopped, with one alert.
        error = exception.what();
        failure = error.rfind("RangeError: execution timeout", 0) == 0 ? TickFailure::Stop : TickFailure::Retry;
    }
    ticking = false;
    --timerOwner->ticksRunning;
    const Halvern::MainTimer::TimePoint finish = timerOwner->scriptClock.now();
    timerOwner->timeShare.spent(start, finish);
    timerOwner->destroyRetiredHeaps(false);
    if (ended) {
        delete this; // ended during its own tick (abort)
        return false;
    }
    if (failure == TickFailure::Retry) {
        // Due again at the next period, as if it had not run: the interval the script asked
        // for comes back with the next tick that succeeds.
        callId.setInterval(0);
        return true;
    }
    if (failure == TickFailure::Stop) {
        showScriptError(error);
    }
    if (failure == TickFailure::Stop || result.empty()) {
        end(); // not ticking any more: deletes the timer
        return false;
    }
    const int64_t tickMs = std::chrono::duration_cast<std::chrono::milliseconds>(finish - start).count();
    const TimerTickPolicy::Decision next = policy.afterTick(tickMs, ms, timerOwner->scriptClock.getPeriodMs());
    if (next.stop) {
        showScriptError("Timer stopped: " + std::to_string(TimerTickPolicy::kOverrunsBeforeStop) +
                        " ticks in a row took longer than its interval of " + std::to_string(ms) +
                        " ms (the last one " + std::to_string(tickMs) + " ms)");
        end();
        return false;
    }
    callId.setInterval(next.intervalMs);
    return true;
}

std::string DukglueContextOwner::JsTimer::runTick() {
    // In the context that exists now, which may be a newer one than the timer was made in: a
    // code timer evaluates its code there (without a context: the empty text, which ends it);
    // a method timer calls `tick` of its script object there (a new one, without `tick`, in a
    // newer context; without a context the call fails).
    const std::string text = code;
    if (!text.empty()) {
        return owner->evaluate(text);
    }
    return callScriptMethod<std::string>(owner->context, this, "tick");
}

// ---------------------------------------------------------------------------------------------
// DukglueContextOwner

DukglueContextOwner::DukglueContextOwner(Halvern::MainTimer::ClockFunction clock)
    : scriptClock(100, std::move(clock)) {}

DukglueContextOwner::~DukglueContextOwner() {
    endAllTimers();
    DukglueContextOwner::destroyContext();
    destroyRetiredHeaps(true);
}

void DukglueContextOwner::initContext() {
    if (context != nullptr) {
        destroyContext(); // never lose a heap: a context made over another replaces it
    }
    duk_context* heap = createScriptHeap();
    if (heap == nullptr) {
        return;
    }
    configureHeap(heap);
    try {
        registerScriptFunction(heap, &scriptAlert, "alert");
        registerScriptFunction(heap, &scriptAlertEx, "alertEx");
        registerScriptFunction(heap, &scriptDebug, "debug");
        registerScriptFunction(heap, &scriptSleep, "sleep");
        registerScriptMethod(heap, &JsTimer::abort, "abort");
        registerScriptProperty(heap, &JsTimer::getCode, &JsTimer::setCode, "code");
        registerScriptProperty(heap, &JsTimer::getMs, &JsTimer::setMs, "ms");
        registerScriptMethod(heap, &DukglueContextOwner::createTimer, "createTimer");
    } catch (const DukException&) {
        // Duktape failed while the context was set up (out of memory): as if it could not be made.
        destroyScriptHeap(heap);
        return;
    }
    std::lock_guard<std::mutex> lock(interruptMutex);
    context = heap;
}

void DukglueContextOwner::destroyContext() {
    if (context != nullptr) {
        duk_context* heap = context;
        // The timers belong to the clock and keep running; their script objects belong to the
        // context and are cut off here, before the heap goes (a script of this heap that is
        // still running can no longer reach a timer through them).
        detachTimerScriptObjects();
        {
            std::lock_guard<std::mutex> lock(interruptMutex);
            context = nullptr;
        }
        try {
            // The owner's own script object (the engine's `plugin`); the owner is the first base
            // of the engine, so its address is the one the engine's object was registered under.
            ScriptObjectRegistry::invalidateNativeObject(heap, this);
        } catch (const DukException&) {
        }
        retireHeap(heap);
    }
    destroyRetiredHeaps(false);
}

std::string DukglueContextOwner::evaluate(const char* text, size_t length) {
    duk_context* heap = context;
    if (heap == nullptr) {
        return {};
    }
    std::string output;
    try {
        ScriptEvalResult result = evaluateScriptText(heap, text, length);
        if (result.ok) {
            output = std::move(result.text);
        } else {
            showScriptError(result.text);
        }
    } catch (const DukFatalErrorException&) {
        // Nested in another entry of a broken heap: that entry has to unwind as well.
        throw;
    } catch (const std::exception&) {
        output.clear();
    }
    destroyRetiredHeaps(false);
    return output;
}

std::string DukglueContextOwner::evaluate(const std::string& text) {
    return evaluate(text.data(), text.size());
}

bool DukglueContextOwner::runAllScriptsInFolder(FileSystem& fileSystem, const std::string& folder, int maxDepth) {
    if (context == nullptr) {
        return true;
    }
    // In the order the file system lists them, unsorted: a pack's scripts run in the order
    // its archive (or folder) holds them.
    const std::vector<std::string> files = fileSystem.listFilesOfType("js", folder, maxDepth);
    for (const std::string& relative : files) {
        // Inside an enclosing entry whose time is up every file would fail at once.
        if (isScriptTimeUp(context)) {
            return false;
        }
        const std::string text = fileSystem.readText(folder + relative);
        evaluate(text);
    }
    return true;
}

DukglueContextOwner::JsTimer* DukglueContextOwner::createTimer(const std::string& code, int32_t ms) {
    // Scripts reach this through the owner's script object, which destroyContext detaches: a
    // script of a destroyed context that is still running cannot make timers.
    if (context == nullptr) {
        return nullptr;
    }
    auto* timer = new JsTimer(*this, code, ms);
    timers.push_back(timer);
    return timer;
}

size_t DukglueContextOwner::getNumTimers() const {
    return timers.size();
}

void DukglueContextOwner::setScriptDeadlineClock(ScriptClock clock) {
    deadlineClock = std::move(clock);
    if (context != nullptr) {
        configureHeap(context);
    }
}

void DukglueContextOwner::setScriptTimeLimit(int64_t milliseconds) {
    timeLimitMs = milliseconds;
    if (context != nullptr) {
        configureHeap(context);
    }
}

void DukglueContextOwner::setTimerTimeLimit(int64_t milliseconds) {
    timerTimeLimitMs = milliseconds;
}

void DukglueContextOwner::setScriptHeapLimit(size_t bytes) {
    heapLimitBytes = bytes;
    if (context != nullptr) {
        configureHeap(context);
    }
}

void DukglueContextOwner::interruptScripts() {
    std::lock_guard<std::mutex> lock(interruptMutex);
    interruptScriptHeap(context);
}

void DukglueContextOwner::setProductName(const std::string& name) {
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().productName = name;
}

std::string DukglueContextOwner::getProductName() {
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().productName;
}

void DukglueContextOwner::setSleepFunction(SleepFunction function) {
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().sleep = std::move(function);
}

void DukglueContextOwner::endAllTimers() {
    // end() removes the timer from the list (and may delete it): work on a copy.
    const std::vector<JsTimer*> live = timers;
    for (JsTimer* timer : live) {
        timer->end();
    }
}

void DukglueContextOwner::detachTimerScriptObjects() {
    for (JsTimer* timer : timers) {
        timer->detachScriptObject();
    }
}

void DukglueContextOwner::forgetTimer(JsTimer* timer) {
    timers.erase(std::remove(timers.begin(), timers.end(), timer), timers.end());
}

void DukglueContextOwner::retireHeap(duk_context* heap) {
    retiredHeaps.push_back(heap);
}

void DukglueContextOwner::destroyRetiredHeaps(bool all) {
    if (!all && ticksRunning > 0) {
        return; // a running tick still uses its heap; the tick's end destroys it
    }
    for (size_t i = 0; i < retiredHeaps.size();) {
        duk_context* heap = retiredHeaps[i];
        if (all || !isScriptHeapEntered(heap)) {
            retiredHeaps.erase(retiredHeaps.begin() + static_cast<std::ptrdiff_t>(i));
            destroyScriptHeap(heap);
        } else {
            ++i;
        }
    }
}

void DukglueContextOwner::configureHeap(duk_context* heap) {
    Dvk::setScriptClock(heap, deadlineClock);
    Dvk::setScriptTimeLimit(heap, timeLimitMs);
    Dvk::setScriptHeapLimit(heap, heapLimitBytes);
}

} // namespace Dvk
