#include "engine/script/ScriptHeap.h"

#include <gtest/gtest.h>

#include "engine/script/DukException.h"
#include "engine/script/ScriptNative.h"
#include "framework/core/Alerts.h"
#include "tests/engine/script/ScriptTestSupport.h"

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
