#pragma once
// The Duktape heaps that run the engine's scripts, and the guarded entry into script code.
//
// Duktape is built by cmake/ZorvDuktape.cmake with two additions to its stock configuration:
//
// Fatal errors. Duktape calls a heap's fatal handler when it cannot go on (an error raised with
// no protected call to catch it, an internal panic, duk_fatal). Its stock handler aborts the
// process. Every heap made by createScriptHeap gets our handler instead: it marks the heap
// broken and throws DukFatalErrorException, a C++ exception that unwinds through Duktape's
// frames (duktape.c is compiled with unwind tables for that) up to the guarded entry point that
// entered script code: callScriptMethod rethrows it to its caller like any script error,
// evaluateScriptText turns it into a failed result. Bound native functions let it pass (they
// catch every other C++ exception), and when native code inside a script call swallowed it, the
// binding thunk throws it again on its way back into Duktape, so it always reaches the outermost
// entry. A broken heap is never entered again: every entry fails at once with the same exception.
// Destroying it is still allowed.
//
// Runaway scripts. Duktape asks, every few hundred thousand bytecode instructions, whether the
// running script has used up its time (DUK_USE_EXEC_TIMEOUT_CHECK). The deadline is per heap:
// the outermost ScriptEntryGuard sets it to the heap clock's time plus the heap's time limit, and
// clears it when it leaves. Once it has passed, Duktape raises RangeError "execution timeout"
// at every instruction until the script has unwound completely, so `while (true) {}` (even in a
// try/catch) ends with a script error. The clock can be replaced per heap, so tests drive it.
// Duktape looks only every few hundred thousand instructions, which a script spends in native
// calls when it loops over a slow one (`while (true) { sleep(1000); }`): so every bound native
// function refuses to run once the time is up (RangeError "execution timeout", see
// runNativeThunk), and `sleep` never sleeps past the deadline. It likewise spends them inside
// Duktape's own native functions when it loops over allocations
// (`while (true) { new Array(1e6).join("x"); }`): so every MiB a heap allocates, the executor is
// made to check the deadline before its next instruction (cmake/ZorvDuktape.cmake).
//
// Regular expressions. Duktape's matcher never looks at the deadline: one match runs to its end
// however long it backtracks. Each match may take at most kRegexStepLimit steps (a call of exec
// or test, and each match that match, replace, search or split make); beyond them it fails with
// RangeError "regexp step limit", which the script may catch like any error. A pattern such as
// /^(a+)+$/ on a long input thus ends within a fraction of a second instead of 15 s, while a
// pattern that scans (a few steps per character) still goes through megabytes. The budget is
// set where Duktape is built (cmake/ZorvDuktape.cmake).
//
// Interruption. interruptScriptHeap, callable from any thread, makes the time up for good: the
// running script stops as at its deadline, a sleeping `sleep` wakes, and every later entry
// fails at once. Destroying a heap interrupts it first, so finalizers that scripts left behind
// cannot hold up an unload.
//
// Memory. Every heap allocates through our allocator, which counts the heap's bytes and refuses
// an allocation that would take them past the heap's limit (kDefaultScriptHeapLimitBytes unless
// set). Duktape then collects garbage and tries again; when that does not help the script gets
// the error "alloc failed", so a script that keeps growing fails instead of the process.
//
// Threading: a heap, its state and its guards are used on one thread only (the main thread),
// except interruptScriptHeap, which any thread may call while the heap exists.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "duktape.h"

namespace Dvk {

// Milliseconds of a monotonic clock.
using ScriptClock = std::function<int64_t()>;

// Time a script may run from its outermost entry before it is stopped.
constexpr int64_t kDefaultScriptTimeLimitMs = 10000;
// Steps one regular-expression match may take (see above).
constexpr long kRegexStepLimit = ZORV_DUK_REGEXP_STEP_LIMIT;
// Bytes a heap may hold (its objects, strings, buffers and Duktape's own bookkeeping).
constexpr size_t kDefaultScriptHeapLimitBytes = size_t{64} << 20;

// A heap with the default allocator, our fatal handler and our per-heap state; null when
// Duktape could not create it. Destroy it with destroyScriptHeap only.
duk_context* createScriptHeap();
// Destroys the heap (running its finalizers) and its state. Null does nothing.
void destroyScriptHeap(duk_context* ctx);

// Replaces the heap's clock; an empty function restores the steady clock.
void setScriptClock(duk_context* ctx, ScriptClock clock);
void setScriptTimeLimit(duk_context* ctx, int64_t milliseconds);
int64_t getScriptTimeLimit(duk_context* ctx);

// The heap's byte limit (applies to allocations from then on; what it holds already stays) and
// the bytes it holds now.
void setScriptHeapLimit(duk_context* ctx, size_t bytes);
size_t getScriptHeapLimit(duk_context* ctx);
size_t getScriptHeapUsage(duk_context* ctx);

// Stops the heap's scripts for good (see above). Any thread; null does nothing.
void interruptScriptHeap(duk_context* ctx);
bool isScriptHeapInterrupted(duk_context* ctx);

// True when the heap was interrupted, or when script code of the heap is running (an entry is
// alive) past its deadline.
bool isScriptTimeUp(duk_context* ctx);
// Milliseconds left until the running script's deadline (0 when the time is up); a large
// number outside every entry.
int64_t getScriptTimeLeft(duk_context* ctx);
// Blocks the calling thread for `milliseconds`, at most until the heap is interrupted.
void waitInScript(duk_context* ctx, int64_t milliseconds);

// The heap whose script code runs innermost on this thread (null outside every entry).
duk_context* getRunningScriptHeap();

// True while a ScriptEntryGuard of the heap is alive, i.e. script code of the heap is on the
// call stack; destroying the heap then would pull it from under its own frames.
bool isScriptHeapEntered(duk_context* ctx);

// True once a fatal error happened in the heap; the heap's fatal message.
bool isScriptHeapBroken(duk_context* ctx);
std::string getScriptHeapFatalMessage(duk_context* ctx);

// Marks an entry into script code for its lifetime. The outermost guard of a heap sets the
// deadline and clears it again. Constructing a guard on a broken heap throws
// DukFatalErrorException. A heap not made by createScriptHeap has no state: the guard does
// nothing there.
class ScriptEntryGuard {
public:
    explicit ScriptEntryGuard(duk_context* ctx);
    ~ScriptEntryGuard();
    ScriptEntryGuard(const ScriptEntryGuard&) = delete;
    ScriptEntryGuard& operator=(const ScriptEntryGuard&) = delete;

    // True for the guard that entered a heap no other guard had entered.
    bool isOutermost() const { return outermost; }

private:
    duk_context* ctx;
    duk_context* enclosing = nullptr;
    bool outermost = false;
};

// Sets the heap's time limit for its lifetime (the entries made meanwhile get it) and restores
// the previous one.
class ScopedScriptTimeLimit {
public:
    ScopedScriptTimeLimit(duk_context* ctx, int64_t milliseconds);
    ~ScopedScriptTimeLimit();
    ScopedScriptTimeLimit(const ScopedScriptTimeLimit&) = delete;
    ScopedScriptTimeLimit& operator=(const ScopedScriptTimeLimit&) = delete;

private:
    duk_context* ctx;
    int64_t previous;
};

// Throws DukFatalErrorException when the heap is broken. Binding thunks call this before they
// return into Duktape, so that a fatal error swallowed by native code still unwinds.
void throwIfScriptHeapBroken(duk_context* ctx);

// Result of evaluating a text: on success the completion value as text; on failure the error
// value as text (its name, ": " and its message), or the fatal error's description.
struct ScriptEvalResult {
    bool ok = false;
    std::string text;
};

// Evaluates `text` as global code under protection (duk_peval_lstring: no source kept, no file
// name) inside a ScriptEntryGuard and leaves the value stack as it was. A fatal error is
// reported as a failed result when this is the outermost entry (the broken heap is not touched
// again) and rethrown when it is nested in another entry. A null context gives a failed result
// with an empty text.
ScriptEvalResult evaluateScriptText(duk_context* ctx, const char* text, size_t length);
ScriptEvalResult evaluateScriptText(duk_context* ctx, const std::string& text);

// Shows a script error to the user: the "Script Error" alert (information level, one button).
void showScriptError(const std::string& message);

} // namespace Dvk
