#include "engine/script/ScriptHeap.h"

#include <chrono>
#include <utility>

#include "engine/script/DukException.h"
#include "framework/core/Alerts.h"

namespace Dvk {

namespace {

struct ScriptHeapState;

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
};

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

// Called by Duktape's executor; must not throw into it. A clock that throws counts as "not yet".
duk_bool_t execTimeoutCheck(void* udata) {
    ScriptHeapState* state = stateOfUserData(udata);
    if (state == nullptr || !state->deadlineActive) {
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
    duk_context* ctx = duk_create_heap(nullptr, nullptr, nullptr, &state->hooks, &fatalHandler);
    if (ctx == nullptr) {
        delete state;
    }
    return ctx;
}

void destroyScriptHeap(duk_context* ctx) {
    if (ctx == nullptr) {
        return;
    }
    ScriptHeapState* state = stateOf(ctx);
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
    if (state->depth++ == 0) {
        outermost = true;
        state->deadlineMs = now(*state) + state->timeLimitMs;
        state->deadlineActive = true;
    }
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
