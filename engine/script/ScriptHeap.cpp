#include "engine/script/ScriptHeap.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/script/DukException.h"
#include "framework/core/Alerts.h"

// Appended to Duktape's sources by cmake/ZorvDuktape.cmake: the running thread takes its
// interrupt (and with it the timeout check) before its next bytecode instruction.
extern "C" void zorv_duk_request_interrupt(duk_context* ctx);

namespace Dvk {

namespace {

struct ScriptHeapState;

// Every this many bytes a heap allocates, the executor is asked to check the deadline: a loop
// whose turns spend long inside Duktape's native functions (`new Array(1e6).join("x")`) runs
// too few instructions to reach the check otherwise. A turn of such a loop allocates at least
// this much, so the deadline holds to about one turn; ordinary scripts allocate a few MiB at
// most and see a few more checks (each a clock reading).
constexpr size_t kDeadlineCheckEveryBytes = size_t{1} << 20;

// The heap's user data. Duktape's configuration (cmake/ZorvDuktape.cmake) calls the function
// pointer stored at the start of the user data as the execution-timeout check, so this struct
// is standard-layout with that pointer first.
struct DuktapeHeapHooks {
    duk_bool_t (*execTimeoutCheck)(void* udata);
    uint32_t magic;
    ScriptHeapState* state;
};

constexpr uint32_t kHooksMagic = 0x5A53484Bu; // "ZSHK"

struct ScriptHeapState {
    DuktapeHeapHooks hooks{};
    ScriptClock clock;
    int64_t timeLimitMs = kDefaultScriptTimeLimitMs;
    int64_t deadlineMs = 0;
    bool deadlineActive = false;
    int depth = 0;
    bool broken = false;
    std::string fatalMessage;
    size_t heapLimitBytes = kDefaultScriptHeapLimitBytes;
    size_t heapBytes = 0;
    // The heap, once made; bytes allocated since the executor was last asked to check.
    duk_context* ctx = nullptr;
    size_t bytesSinceCheck = 0;
    // Set from any thread; `wake` lets a waiting `sleep` return early.
    std::atomic<bool> interrupted{false};
    std::mutex wakeMutex;
    std::condition_variable wake;
};

// The innermost entered heap of this thread (ScriptEntryGuard keeps it).
thread_local duk_context* runningHeap = nullptr;

// ---- the allocator ----
// Each block carries its size in a header as wide as the strictest alignment, so the block
// handed to Duktape stays aligned for anything.
constexpr size_t kHeader = alignof(std::max_align_t);
static_assert(kHeader >= sizeof(size_t));

void* blockOf(void* pointer) {
    return pointer != nullptr ? static_cast<char*>(pointer) - kHeader : nullptr;
}

size_t sizeOf(void* pointer) {
    size_t size = 0;
    std::memcpy(&size, blockOf(pointer), sizeof size);
    return size;
}

void* publish(void* block, size_t size) {
    std::memcpy(block, &size, sizeof size);
    return static_cast<char*>(block) + kHeader;
}

// Counts an allocation; every kDeadlineCheckEveryBytes the running script checks its deadline.
void countAllocation(ScriptHeapState* state, size_t size) {
    if (state == nullptr || state->ctx == nullptr)
        return;
    state->bytesSinceCheck += size;
    if (state->bytesSinceCheck >= kDeadlineCheckEveryBytes) {
        state->bytesSinceCheck = 0;
        zorv_duk_request_interrupt(state->ctx);
    }
}

bool fits(const ScriptHeapState* state, size_t held, size_t wanted) {
    if (wanted > std::numeric_limits<size_t>::max() - kHeader)
        return false;
    return state == nullptr || (wanted <= state->heapLimitBytes && held <= state->heapLimitBytes - wanted);
}

int64_t steadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t now(ScriptHeapState& state) {
    return state.clock ? state.clock() : steadyMilliseconds();
}

ScriptHeapState* stateOfUserData(void* udata) {
    auto* hooks = static_cast<DuktapeHeapHooks*>(udata);
    if (hooks == nullptr || hooks->magic != kHooksMagic) {
        return nullptr;
    }
    return hooks->state;
}

ScriptHeapState* stateOf(duk_context* ctx) {
    if (ctx == nullptr) {
        return nullptr;
    }
    duk_memory_functions functions{};
    duk_get_memory_functions(ctx, &functions);
    return stateOfUserData(functions.udata);
}

void* allocate(void* udata, duk_size_t size) {
    ScriptHeapState* state = stateOfUserData(udata);
    if (!fits(state, state != nullptr ? state->heapBytes : 0, size)) {
        return nullptr;
    }
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) {
        return nullptr;
    }
    if (state != nullptr) {
        state->heapBytes += size;
    }
    countAllocation(state, size);
    return publish(block, size);
}

void release(void* udata, void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    if (ScriptHeapState* state = stateOfUserData(udata)) {
        state->heapBytes -= std::min(state->heapBytes, sizeOf(pointer));
    }
    std::free(blockOf(pointer));
}

// Duktape's realloc contract: a null pointer allocates; size 0 frees (answering null); a
// failure answers null and leaves the block as it was.
void* reallocate(void* udata, void* pointer, duk_size_t size) {
    if (pointer == nullptr) {
        return allocate(udata, size);
    }
    if (size == 0) {
        release(udata, pointer);
        return nullptr;
    }
    ScriptHeapState* state = stateOfUserData(udata);
    const size_t old = sizeOf(pointer);
    if (size > old && !fits(state, state != nullptr ? state->heapBytes : 0, size - old)) {
        return nullptr;
    }
    void* block = std::realloc(blockOf(pointer), size + kHeader);
    if (block == nullptr) {
        return nullptr;
    }
    if (state != nullptr) {
        state->heapBytes = state->heapBytes - std::min(state->heapBytes, old) + size;
    }
    if (size > old) {
        countAllocation(state, size - old);
    }
    return publish(block, size);
}

bool timeIsUp(ScriptHeapState& state) {
    if (state.interrupted.load(std::memory_order_relaxed)) {
        return true;
    }
    if (!state.deadlineActive) {
        return false;
    }
    try {
        return now(state) >= state.deadlineMs;
    } catch (...) {
        return false;
    }
}

// Called by Duktape's executor; must not throw into it. A clock that throws counts as "not yet".
duk_bool_t execTimeoutCheck(void* udata) {
    ScriptHeapState* state = stateOfUserData(udata);
    if (state == nullptr) {
        return 0;
    }
    if (state->interrupted.load(std::memory_order_relaxed)) {
        return 1;
    }
    if (!state->deadlineActive) {
        return 0;
    }
    try {
        return now(*state) >= state->deadlineMs ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Duktape's fatal handler must not return. Throwing unwinds Duktape's frames (built with unwind
// tables) up to the entry guard; the heap's internal state is left as it was, so it is marked
// broken and never entered again.
[[noreturn]] void fatalHandler(void* udata, const char* message) {
    const std::string text = message != nullptr ? message : "unknown fatal error";
    if (ScriptHeapState* state = stateOfUserData(udata)) {
        state->broken = true;
        state->fatalMessage = text;
    }
    throw DukFatalErrorException(text);
}

} // namespace

duk_context* createScriptHeap() {
    auto* state = new ScriptHeapState();
    state->hooks.execTimeoutCheck = &execTimeoutCheck;
    state->hooks.magic = kHooksMagic;
    state->hooks.state = state;
    duk_context* ctx = duk_create_heap(&allocate, &reallocate, &release, &state->hooks, &fatalHandler);
    if (ctx == nullptr) {
        delete state;
        return nullptr;
    }
    state->ctx = ctx;
    return ctx;
}

void destroyScriptHeap(duk_context* ctx) {
    if (ctx == nullptr) {
        return;
    }
    ScriptHeapState* state = stateOf(ctx);
    // Finalizers that scripts registered run now: they must not hold up the teardown.
    interruptScriptHeap(ctx);
    try {
        duk_destroy_heap(ctx);
    } catch (const DukException&) {
        // A fatal error while the heap was torn down: what is left of it is lost.
    }
    delete state;
}

void setScriptClock(duk_context* ctx, ScriptClock clock) {
    if (ScriptHeapState* state = stateOf(ctx)) {
        state->clock = std::move(clock);
    }
}

void setScriptTimeLimit(duk_context* ctx, int64_t milliseconds) {
    if (ScriptHeapState* state = stateOf(ctx)) {
        state->timeLimitMs = milliseconds;
    }
}

int64_t getScriptTimeLimit(duk_context* ctx) {
    ScriptHeapState* state = stateOf(ctx);
    return state != nullptr ? state->timeLimitMs : 0;
}

void setScriptHeapLimit(duk_context* ctx, size_t bytes) {
    if (ScriptHeapState* state = stateOf(ctx)) {
        state->heapLimitBytes = bytes;
    }
}

size_t getScriptHeapLimit(duk_context* ctx) {
    ScriptHeapState* state = stateOf(ctx);
    return state != nullptr ? state->heapLimitBytes : 0;
}

size_t getScriptHeapUsage(duk_context* ctx) {
    ScriptHeapState* state = stateOf(ctx);
    return state != nullptr ? state->heapBytes : 0;
}

void interruptScriptHeap(duk_context* ctx) {
    ScriptHeapState* state = stateOf(ctx);
    if (state == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(state->wakeMutex);
        state->interrupted.store(true, std::memory_order_relaxed);
    }
    state->wake.notify_all();
}

bool isScriptHeapInterrupted(duk_context* ctx) {
    ScriptHeapState* state = stateOf(ctx);
    return state != nullptr && state->interrupted.load(std::memory_order_relaxed);
}

bool isScriptTimeUp(duk_context* ctx) {
    ScriptHeapState* state = stateOf(ctx);
    if (state == nullptr) {
        return false;
    }
    // An interrupted heap refuses also outside an entry: the finalizers run by its teardown.
    return state->interrupted.load(std::memory_order_relaxed) || (state->depth > 0 && timeIsUp(*state));
}

int64_t getScriptTimeLeft(duk_context* ctx) {
    constexpr int64_t kUnlimited = std::numeric_limits<int32_t>::max();
    ScriptHeapState* state = stateOf(ctx);
    if (state == nullptr) {
        return kUnlimited;
    }
    if (state->interrupted.load(std::memory_order_relaxed)) {
        return 0;
    }
    if (!state->deadlineActive) {
        return kUnlimited;
    }
    try {
        return std::max<int64_t>(0, state->deadlineMs - now(*state));
    } catch (...) {
        return kUnlimited;
    }
}

void waitInScript(duk_context* ctx, int64_t milliseconds) {
    if (milliseconds <= 0) {
        return;
    }
    ScriptHeapState* state = stateOf(ctx);
    if (state == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    std::unique_lock<std::mutex> lock(state->wakeMutex);
    state->wake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                         [state] { return state->interrupted.load(std::memory_order_relaxed); });
}

duk_context* getRunningScriptHeap() {
    return runningHeap;
}

bool isScriptHeapEntered(duk_context* ctx) {
    ScriptHeapState* state = stateOf(ctx);
    return state != nullptr && state->depth > 0;
}

bool isScriptHeapBroken(duk_context* ctx) {
    ScriptHeapState* state = stateOf(ctx);
    return state != nullptr && state->broken;
}

std::string getScriptHeapFatalMessage(duk_context* ctx) {
    ScriptHeapState* state = stateOf(ctx);
    return state != nullptr ? state->fatalMessage : std::string();
}

void throwIfScriptHeapBroken(duk_context* ctx) {
    ScriptHeapState* state = stateOf(ctx);
    if (state != nullptr && state->broken) {
        throw DukFatalErrorException(state->fatalMessage);
    }
}

ScriptEntryGuard::ScriptEntryGuard(duk_context* context) : ctx(context) {
    ScriptHeapState* state = stateOf(ctx);
    if (state == nullptr) {
        return;
    }
    if (state->broken) {
        throw DukFatalErrorException(state->fatalMessage);
    }
    if (state->depth == 0) {
        int64_t start = 0;
        try {
            start = now(*state);
        } catch (...) {
            // A clock that fails counts as time 0 (the check treats its failures as "not yet").
        }
        outermost = true;
        state->deadlineMs = start + state->timeLimitMs;
        state->deadlineActive = true;
    }
    ++state->depth;
    enclosing = runningHeap;
    runningHeap = ctx;
}

ScriptEntryGuard::~ScriptEntryGuard() {
    ScriptHeapState* state = stateOf(ctx);
    if (state == nullptr) {
        return;
    }
    --state->depth;
    if (outermost) {
        state->deadlineActive = false;
    }
    runningHeap = enclosing;
}

ScopedScriptTimeLimit::ScopedScriptTimeLimit(duk_context* context, int64_t milliseconds)
    : ctx(context), previous(getScriptTimeLimit(context)) {
    setScriptTimeLimit(ctx, milliseconds);
}

ScopedScriptTimeLimit::~ScopedScriptTimeLimit() {
    setScriptTimeLimit(ctx, previous);
}

ScriptEvalResult evaluateScriptText(duk_context* ctx, const char* text, size_t length) {
    ScriptEvalResult result;
    if (ctx == nullptr) {
        return result;
    }
    const duk_idx_t top = duk_get_top(ctx);
    try {
        ScriptEntryGuard guard(ctx);
        const duk_int_t rc = duk_peval_lstring(ctx, text != nullptr ? text : "", text != nullptr ? length : 0);
        duk_size_t size = 0;
        const char* value = duk_safe_to_lstring(ctx, -1, &size);
        result.ok = rc == DUK_EXEC_SUCCESS;
        result.text.assign(value != nullptr ? value : "", value != nullptr ? size : 0);
        duk_pop(ctx);
    } catch (const DukFatalErrorException& fatal) {
        ScriptHeapState* state = stateOf(ctx);
        if (state != nullptr && state->depth > 0) {
            throw; // nested in another entry: that one must unwind too
        }
        result.ok = false;
        result.text = fatal.what();
    } catch (const std::exception&) {
        // Native failure outside Duktape's frames (e.g. out of memory copying the text).
        duk_set_top(ctx, top);
        result = ScriptEvalResult{};
    }
    return result;
}

ScriptEvalResult evaluateScriptText(duk_context* ctx, const std::string& text) {
    return evaluateScriptText(ctx, text.data(), text.size());
}

void showScriptError(const std::string& message) {
    Halvern::messageBox("Script Error", message, 0, false);
}

} // namespace Dvk
