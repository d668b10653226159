#include "engine/script/ScriptHeap.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/script/DukException.h"
#include "engine/script/ScriptNative.h"
#include "framework/core/Alerts.h"
#include "tests/engine/script/ScriptTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using ScriptTest::ScriptFixture;

class ScriptHeapTest : public ScriptFixture {
protected:
    // A clock that moves 50 ms every time Duktape looks at it.
    void driveClock() {
        Dvk::setScriptClock(ctx, [this] { return clockMs += 50; });
        Dvk::setScriptTimeLimit(ctx, 1000);
    }
    int64_t clockMs = 0;
};

TEST_F(ScriptHeapTest, EvaluatesTextsAndReportsErrorsAsText) {
    EXPECT_EQ(eval("1 + 2"), "3");
    EXPECT_EQ(eval("var a = 5;"), "undefined");

    const duk_idx_t top = duk_get_top(ctx);
    const Dvk::ScriptEvalResult bad = Dvk::evaluateScriptText(ctx, "var = ;");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.text.rfind("SyntaxError", 0), 0u) << bad.text;
    EXPECT_EQ(duk_get_top(ctx), top);

    const Dvk::ScriptEvalResult thrown = Dvk::evaluateScriptText(ctx, "throw new RangeError('too far')");
    EXPECT_FALSE(thrown.ok);
    EXPECT_EQ(thrown.text, "RangeError: too far");

    EXPECT_FALSE(Dvk::evaluateScriptText(nullptr, "1").ok);
}

TEST_F(ScriptHeapTest, ShowsScriptErrorsInTheirAlert) {
    Halvern::ScopedAlertCapture alerts;
    Dvk::showScriptError("ReferenceError: identifier 'x' undefined");
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "Script Error");
    EXPECT_EQ(alerts.alerts()[0].message, "ReferenceError: identifier 'x' undefined");
}

TEST_F(ScriptHeapTest, RunawayScriptsStopAtTheDeadlineOfTheDrivenClock) {
    driveClock();
    for (const char* code : {"while (true) {}",
                             "for (;;) { try { while (true) {} } catch (e) {} }",
                             "function f() { for (;;) {} } f();"}) {
        const Dvk::ScriptEvalResult result = Dvk::evaluateScriptText(ctx, code);
        EXPECT_FALSE(result.ok) << code;
        EXPECT_EQ(result.text, "RangeError: execution timeout") << code;
    }
    // The deadline belongs to one entry: the next evaluation gets a fresh budget.
    EXPECT_EQ(eval("var n = 0; for (var i = 0; i < 1000; ++i) n += i; n"), "499500");
}

TEST_F(ScriptHeapTest, RunawayScriptMethodsStopInProtectedCalls) {
    driveClock();
    ScriptTest::Item item;
    Dvk::pushScriptObject(ctx, &item);
    duk_put_global_string(ctx, "item");
    eval("item.spin = function () { while (true) {} }");
    const duk_idx_t top = duk_get_top(ctx);
    try {
        Dvk::callScriptMethod(ctx, &item, "spin");
        FAIL() << "no error";
    } catch (const Dvk::DukErrorException& e) {
        EXPECT_NE(std::string(e.what()).find("execution timeout"), std::string::npos) << e.what();
    }
    EXPECT_EQ(duk_get_top(ctx), top);
    Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, &item);
}

TEST_F(ScriptHeapTest, AllocationLoopsStopAtTheDeadlineToo) {
    // Each turn spends its time inside Duktape's own native functions and runs only a few
    // instructions, far fewer than the executor runs between its own looks at the deadline.
    // The loops are bounded only so that they would end (and the test fail) without the check.
    // The entry reads the clock once, the executor at its first instruction, then only at its
    // interrupts: a limit of 3 s ends a script at the second interrupt after that.
    Dvk::setScriptClock(ctx, [this] { return clockMs += 1000; });
    Dvk::setScriptTimeLimit(ctx, 3000);
    EXPECT_EQ(eval("'ended'"), "ended");
    for (const char* code : {
             "for (var i = 0; i < 50; i++) { new Array(3e5).join('x'); } 'ended'",
             "for (var i = 0; i < 50; i++) { try { new Array(3e5).join('x'); } catch (e) {} } 'ended'",
             "for (var i = 0; i < 50; i++) { new ArrayBuffer(1 << 21); } 'ended'",
             "for (var i = 0; i < 50; i++) { JSON.stringify(new Array(3e5)); } 'ended'",
             "var s = 'ab'; for (var i = 0; i < 50; i++) { s = new Array(1 << 19).join(s.charAt(i % 2)); } 'ended'"}) {
        SCOPED_TRACE(code);
        clockMs = 0;
        const Dvk::ScriptEvalResult result = Dvk::evaluateScriptText(ctx, code);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.text, "RangeError: execution timeout");
    }
    // An allocation within the time is no runaway.
    Dvk::setScriptClock(ctx, {});
    Dvk::setScriptTimeLimit(ctx, Dvk::kDefaultScriptTimeLimitMs);
    EXPECT_EQ(eval("new Array(1e5).join('x').length"), "99999");
}

// A pattern that backtracks exponentially fails at its step budget with an error the script can
// catch (23 letters take some 4e7 steps; with Duktape's own budget of 1e9 steps the match ran to
// its end, about a second, and simply did not match; longer inputs met it after some 15 s);
// patterns that scan, as scripts use them, still match.
TEST_F(ScriptHeapTest, ARegexThatBacktracksWithoutEndFailsAtItsStepBudget) {
    EXPECT_EQ(Dvk::kRegexStepLimit, 10000000L);
    const std::string runaway = "/^(a+)+$/.test(new Array(24).join('a') + 'b')";
    const Dvk::ScriptEvalResult result = Dvk::evaluateScriptText(ctx, runaway);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "RangeError: regexp step limit");
    EXPECT_EQ(eval("try { " + runaway + "; 'no error' } catch (e) { e.name + ' caught' }"), "RangeError caught");

    struct Case {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {"'Warm Pad.dvkp'.replace(/\\.dvkp$/, '')", "Warm Pad"},
        {"/^(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa')", "true"},
        {"/^(a+)+$/.test(new Array(16).join('a') + 'b')", "false"},
        {"'a, b;c'.split(/[,;]\\s*/).join('|')", "a|b|c"},
        // A few steps at each of 2^16 start positions.
        {"/needle/.test(new Array(1 << 16).join('x') + 'needle')", "true"},
        {"new Array(1 << 16).join('ab').replace(/b/g, '').length", "65535"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.code;
}

// A native function that takes 300 ms of the test clock at every call, as a slow one would.
int64_t* slowClock = nullptr;
int slowCalls = 0;
void slowNative() {
    ++slowCalls;
    *slowClock += 300;
}

TEST_F(ScriptHeapTest, NativeCallsAfterTheDeadlineAreRefused) {
    Dvk::setScriptClock(ctx, [this] { return clockMs; });
    Dvk::setScriptTimeLimit(ctx, 1000);
    slowClock = &clockMs;
    Dvk::registerScriptFunction(ctx, &slowNative, "slow");
    // Duktape itself looks at the deadline only every few hundred thousand instructions, which
    // these loops would take hours of slow calls to reach.
    for (const char* code : {"while (true) { slow(); }", "for (;;) { try { slow(); } catch (e) {} }"}) {
        SCOPED_TRACE(code);
        slowCalls = 0;
        const Dvk::ScriptEvalResult result = Dvk::evaluateScriptText(ctx, code);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.text, "RangeError: execution timeout");
        EXPECT_EQ(slowCalls, 4);  // at 0, 300, 600 and 900 ms; the one at 1200 ms is refused
    }
    // Outside an entry, and in the next entry, native calls run again.
    slowCalls = 0;
    EXPECT_EQ(eval("slow(); 'ran'"), "ran");
    EXPECT_EQ(slowCalls, 1);
}

TEST_F(ScriptHeapTest, HeapStaysWithinItsLimit) {
    constexpr size_t kLimit = size_t{8} << 20;
    Dvk::setScriptHeapLimit(ctx, kLimit);
    EXPECT_EQ(Dvk::getScriptHeapLimit(ctx), kLimit);
    const size_t empty = Dvk::getScriptHeapUsage(ctx);
    EXPECT_GT(empty, 0u);
    EXPECT_LT(empty, kLimit);
    const struct {
        const char* name;
        const char* code;
    } cases[] = {
        {"one buffer beyond the limit", "var big = new ArrayBuffer(64 * 1024 * 1024);"},
        {"buffers kept until the limit", "var keep = []; while (true) keep.push(new ArrayBuffer(1024 * 1024));"},
        {"a string doubled", "var s = 'x'; while (true) s = s + s;"},
        {"an array grown", "var a = []; for (var i = 0; ; ++i) a.push({i: i, t: 'item ' + i});"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Dvk::ScriptEvalResult result = Dvk::evaluateScriptText(ctx, c.code);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.text, "Error: alloc failed");
        EXPECT_LE(Dvk::getScriptHeapUsage(ctx), kLimit);
        // What the script let go of is collected; the heap goes on.
        eval("keep = null; s = null; a = null; big = null;");
        duk_gc(ctx, 0);
        duk_gc(ctx, 0);
        EXPECT_LT(Dvk::getScriptHeapUsage(ctx), kLimit / 2);
        EXPECT_EQ(eval("new ArrayBuffer(1024).byteLength"), "1024");
    }
    EXPECT_FALSE(Dvk::isScriptHeapBroken(ctx));
}

void interruptRunningHeap() {
    Dvk::interruptScriptHeap(Dvk::getRunningScriptHeap());
}

TEST_F(ScriptHeapTest, InterruptedHeapStopsItsScriptsForGood) {
    Dvk::registerScriptFunction(ctx, &interruptRunningHeap, "interruptNow");
    slowClock = &clockMs;
    Dvk::registerScriptFunction(ctx, &slowNative, "slow");
    EXPECT_FALSE(Dvk::isScriptHeapInterrupted(ctx));
    const Dvk::ScriptEvalResult result =
        Dvk::evaluateScriptText(ctx, "interruptNow(); for (;;) { try { while (true) {} } catch (e) {} }");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "RangeError: execution timeout");
    EXPECT_TRUE(Dvk::isScriptHeapInterrupted(ctx));
    // Every later script stops too, native calls are refused and nothing waits.
    slowCalls = 0;
    EXPECT_FALSE(Dvk::evaluateScriptText(ctx, "slow(); while (true) {}").ok);
    EXPECT_EQ(slowCalls, 0);
    EXPECT_EQ(Dvk::getScriptTimeLeft(ctx), 0);
    Dvk::waitInScript(ctx, 3600 * 1000);  // returns at once
}

TEST_F(ScriptHeapTest, InterruptWakesAWaitOnAnotherThread) {
    std::thread waiter([this] { Dvk::waitInScript(ctx, 3600 * 1000); });
    Dvk::interruptScriptHeap(ctx);
    waiter.join();  // would take an hour without the interrupt
    EXPECT_TRUE(Dvk::isScriptHeapInterrupted(ctx));
}

TEST(ScriptHeapTeardown, FinalizersLeftByScriptsCannotHoldUpTheTeardown) {
    duk_context* ctx = Dvk::createScriptHeap();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(Dvk::evaluateScriptText(ctx, "var o = {}; Duktape.fin(o, function () { while (true) {} });"
                                             "var p = {}; Duktape.fin(p, function () { for (;;) { try { while (true) {} } catch (e) {} } });")
                    .ok);
    Dvk::destroyScriptHeap(ctx);  // returns: the finalizers are stopped at their first check
}

TEST_F(ScriptHeapTest, NoDeadlineWithoutAnEntry) {
    // Outside every guarded entry the deadline is off, however far the clock runs.
    Dvk::setScriptClock(ctx, [] { return int64_t{1} << 60; });
    Dvk::setScriptTimeLimit(ctx, 0);
    duk_eval_string(ctx, "var s = 0; for (var i = 0; i < 600000; ++i) s += 1; s");
    EXPECT_EQ(duk_get_int(ctx, -1), 600000);
    duk_pop(ctx);
}

duk_ret_t fatalNow(duk_context* ctx) {
    duk_fatal(ctx, "deliberate fatal error");
    return 0;
}

TEST_F(ScriptHeapTest, FatalErrorEndsTheEvaluationNotTheProcess) {
    duk_push_c_function(ctx, fatalNow, 0);
    duk_put_global_string(ctx, "fatalNow");

    const Dvk::ScriptEvalResult result = Dvk::evaluateScriptText(ctx, "1 + fatalNow()");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "Fatal script engine error: deliberate fatal error");
    EXPECT_TRUE(Dvk::isScriptHeapBroken(ctx));
    EXPECT_EQ(Dvk::getScriptHeapFatalMessage(ctx), "deliberate fatal error");

    // The broken heap is never entered again; destroying it is fine (TearDown).
    EXPECT_FALSE(Dvk::evaluateScriptText(ctx, "1").ok);
    ScriptTest::Item item;
    EXPECT_THROW(Dvk::callScriptMethod(ctx, &item, "anything"), Dvk::DukFatalErrorException);
}

// A bound function whose native side runs a script callback and swallows every exception, as
// callback callers do.
duk_context* callbackContext = nullptr;
ScriptTest::Item* callbackTarget = nullptr;
int swallowed = 0;
void runCallbackQuietly() {
    try {
        Dvk::callScriptMethod(callbackContext, callbackTarget, "callback");
    } catch (...) {
        ++swallowed;
    }
}

TEST_F(ScriptHeapTest, FatalErrorSwallowedByNativeCodeStillReachesTheOutermostEntry) {
    duk_push_c_function(ctx, fatalNow, 0);
    duk_put_global_string(ctx, "fatalNow");
    Dvk::registerScriptFunction(ctx, &runCallbackQuietly, "runCallbackQuietly");
    ScriptTest::Item item;
    callbackContext = ctx;
    callbackTarget = &item;
    Dvk::pushScriptObject(ctx, &item);
    duk_put_global_string(ctx, "item");
    eval("item.callback = function () { fatalNow(); }");

    swallowed = 0;
    const Dvk::ScriptEvalResult result =
        Dvk::evaluateScriptText(ctx, "try { runCallbackQuietly(); 'went on' } catch (e) { 'caught ' + e }");
    EXPECT_EQ(swallowed, 1);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "Fatal script engine error: deliberate fatal error");
}

TEST_F(ScriptHeapTest, UncaughtErrorOutsideAnEntryThrowsInsteadOfAborting) {
    // Reading a property of undefined with no protected call around it is an uncaught error,
    // which Duktape reports through the fatal handler.
    duk_push_undefined(ctx);
    EXPECT_THROW(duk_get_prop_string(ctx, -1, "x"), Dvk::DukFatalErrorException);
    EXPECT_TRUE(Dvk::isScriptHeapBroken(ctx));
}

} // namespace

} // namespace ZORV_TEST_FILE
