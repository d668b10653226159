// The script context owner on a real Duktape heap: evaluation, script folders, the global
// functions, script timers on a driven clock, and the lifetimes of timers and heaps.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "engine/project/FolderFileSystem.h"
#include "engine/script/DukglueContextOwner.h"
#include "engine/script/ScriptNative.h"
#include "framework/core/Alerts.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::DukglueContextOwner;
using zorv::test::TempFolder;
using Clock = Halvern::MainTimer::Clock;

// The owner as the engine uses it: its own script object is the global `plugin`. Scripts may
// also call `recreate()`, which makes a fresh context from inside running script code (as a
// project change started by a script would).
class TestOwner : public DukglueContextOwner {
public:
    explicit TestOwner(Halvern::MainTimer::ClockFunction clock) : DukglueContextOwner(std::move(clock)) {}

    void initContext() override {
        DukglueContextOwner::initContext();
        duk_context* ctx = getContext();
        if (ctx == nullptr) {
            return;
        }
        Dvk::pushScriptObject<DukglueContextOwner>(ctx, this);
        duk_put_global_string(ctx, "plugin");
        Dvk::registerScriptFunction(ctx, &recreate, "recreate");
    }

    static void recreate() {
        current->destroyContext();
        current->initContext();
    }

    inline static TestOwner* current = nullptr;
};

class ScriptContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestOwner::current = &owner;
        owner.initContext();
        ASSERT_NE(owner.getContext(), nullptr);
    }
    void TearDown() override { TestOwner::current = nullptr; }

    // Moves the script clock on in whole periods, firing it at each.
    void advance(int periods) {
        for (int i = 0; i < periods; ++i) {
            now += std::chrono::milliseconds(100);
            owner.getScriptClock().fire();
        }
    }

    std::string eval(const std::string& code) { return owner.evaluate(code); }
    int number(const std::string& code) { return std::stoi(eval(code)); }

    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
    TestOwner owner{[this] { return now; }};
    Halvern::ScopedAlertCapture alerts;
};

TEST_F(ScriptContextTest, EvaluatesTextsToTheirCompletionValue) {
    const struct {
        const char* code;
        const char* result;
    } cases[] = {
        {"1+2", "3"},
        {"var x = 1", "undefined"},
        {"'a' + 'b'", "ab"},
        {"0.5 * 3", "1.5"},
        {"null", "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eval(c.code), c.result) << c.code;
    }
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(ScriptContextTest, FailedEvaluationShowsOneScriptErrorAndYieldsEmpty) {
    EXPECT_EQ(eval("1 +"), "");
    ASSERT_EQ(alerts.count(), 1u);
    const Halvern::AlertRequest alert = alerts.alerts()[0];
    EXPECT_EQ(alert.kind, Halvern::AlertRequest::Kind::MessageBox);
    EXPECT_EQ(alert.title, "Script Error");
    EXPECT_EQ(alert.message.rfind("SyntaxError: ", 0), 0u) << alert.message;
    EXPECT_FALSE(alert.withCancel);

    alerts.clear();
    EXPECT_EQ(eval("throw new TypeError('bad')"), "");
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].message, "TypeError: bad");
    EXPECT_EQ(eval("'still here'"), "still here");
}

TEST_F(ScriptContextTest, WithoutAContextNothingRuns) {
    owner.destroyContext();
    EXPECT_EQ(owner.getContext(), nullptr);
    EXPECT_EQ(eval("1+2"), "");
    EXPECT_EQ(alerts.count(), 0u);
    owner.initContext();
    EXPECT_EQ(eval("1+2"), "3");
}

TEST_F(ScriptContextTest, RunawayScriptIsStoppedAndTheContextStaysUsable) {
    int64_t deadlineClock = 0;
    owner.setScriptDeadlineClock([&deadlineClock] { return deadlineClock += 250; });
    owner.setScriptTimeLimit(2000);
    EXPECT_EQ(eval("while (true) {}"), "");
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_NE(alerts.alerts()[0].message.find("RangeError"), std::string::npos) << alerts.alerts()[0].message;
    // Catching the error does not keep a runaway script alive either.
    EXPECT_EQ(eval("for (;;) { try { while (true) {} } catch (e) {} }"), "");
    EXPECT_EQ(alerts.count(), 2u);
    EXPECT_EQ(eval("6*7"), "42");
}

// --- script folders ---

// A folder that lists its files in reverse byte order of their paths: what a folder or archive
// reports need not be sorted, and the scripts run in the order it reports them.
class ReverseListingFolder : public Dvk::PhysicalFileSystem {
public:
    using Dvk::PhysicalFileSystem::PhysicalFileSystem;
    void enumerateFiles(const EnumerateCallback& callback, const std::string& folder, int depth) override {
        std::vector<std::string> paths;
        Dvk::PhysicalFileSystem::enumerateFiles([&paths](const std::string& path) { paths.push_back(path); },
                                                folder, depth);
        std::sort(paths.rbegin(), paths.rend());
        for (const std::string& path : paths)
            callback(path);
    }
};

class ScriptFolderTest : public ScriptContextTest {
protected:
    void SetUp() override {
        ScriptContextTest::SetUp();
        folder.write("scripts/b.js", "order.push('b');");
        folder.write("scripts/a.js", "order.push('a');");
        folder.write("scripts/B.js", "order.push('B');");
        folder.write("scripts/c.js", "order.push('c'); throw new Error('c failed');");
        folder.write("scripts/d.js", "order.push('d');");
        folder.write("scripts/upper.JS", "order.push('upper');");
        folder.write("scripts/double.js.bak", "order.push('bak');");
        folder.write("scripts/data.json", "order.push('json');");
        folder.write("scripts/sub/e.js", "order.push('sub/e');");
        folder.write("scripts/sub/deeper/f.js", "order.push('sub/deeper/f');");
        folder.write("outside.js", "order.push('outside');");
        eval("var order = [];");
    }

    TempFolder folder;
    ReverseListingFolder fileSystem{folder.path()};
};

TEST_F(ScriptFolderTest, RunsOnlyJsFilesOfTheFolderInTheOrderListed) {
    owner.runAllScriptsInFolder(fileSystem, "scripts/", 0);
    EXPECT_EQ(eval("order.join()"), "d,c,b,a,B");
    // The failing file showed its alert, and the files after it still ran.
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].message, "Error: c failed");
}

TEST_F(ScriptFolderTest, DepthLimitsTheSubFolders) {
    owner.runAllScriptsInFolder(fileSystem, "scripts/", 1);
    EXPECT_EQ(eval("order.join()"), "sub/e,d,c,b,a,B");
    eval("order = [];");
    owner.runAllScriptsInFolder(fileSystem, "scripts/", -1);
    EXPECT_EQ(eval("order.join()"), "sub/e,sub/deeper/f,d,c,b,a,B");
}

TEST_F(ScriptFolderTest, RunawayFileAtLoadIsStoppedAndTheNextFilesRun) {
    // Listed in reverse: the runaway 2.js first, then 1.js.
    folder.write("loop/2.js", "order.push('2'); while (true) {}");
    folder.write("loop/1.js", "order.push('1');");
    int64_t deadlineClock = 0;
    owner.setScriptDeadlineClock([&deadlineClock] { return deadlineClock += 500; });
    owner.runAllScriptsInFolder(fileSystem, "loop/", 0);
    EXPECT_EQ(eval("order.join()"), "2,1");
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_NE(alerts.alerts()[0].message.find("RangeError"), std::string::npos);
}

TEST_F(ScriptFolderTest, FolderFilesStayInsideTheFileSystem) {
    // A file system rooted at "scripts/" cannot be left for the folder holding outside.js.
    Dvk::PhysicalFileSystem scriptsOnly{folder.file("scripts")};
    owner.runAllScriptsInFolder(scriptsOnly, "../", 0);
    owner.runAllScriptsInFolder(scriptsOnly, "sub/../../", 0);
    EXPECT_EQ(eval("order.length"), "0");
    owner.runAllScriptsInFolder(scriptsOnly, "sub/", 0);
    EXPECT_EQ(eval("order.join()"), "sub/e");
}

// --- global functions ---

TEST_F(ScriptContextTest, AlertCarriesTheProductName) {
    // The name is process-wide and an engine opened by an earlier test may have set it.
    DukglueContextOwner::setProductName("Dravik");
    EXPECT_EQ(eval("alert('hello')"), "undefined");
    DukglueContextOwner::setProductName("Zorv Synth");
    eval("alert('again')");
    DukglueContextOwner::setProductName("Dravik");
    const auto shown = alerts.alerts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Dravik");
    EXPECT_EQ(shown[0].message, "hello");
    EXPECT_EQ(shown[0].level, 0);
    EXPECT_FALSE(shown[0].withCancel);
    EXPECT_EQ(shown[1].title, "Zorv Synth");
}

TEST_F(ScriptContextTest, AlertExShowsUpToThreeButtonsAndAnswersTheIndex) {
    alerts.setAnswer(1);
    EXPECT_EQ(eval("alertEx('Title', 'Text', ['one', 'two', 'three', 'four'], 1)"), "1");
    ASSERT_EQ(alerts.count(), 1u);
    const Halvern::AlertRequest alert = alerts.alerts()[0];
    EXPECT_EQ(alert.kind, Halvern::AlertRequest::Kind::ShowAlert);
    EXPECT_EQ(alert.title, "Title");
    EXPECT_EQ(alert.message, "Text");
    EXPECT_EQ(alert.level, 1);
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"one", "two", "three"}));

    // No button text: the alert layer's single default button.
    alerts.setAnswer(0);
    EXPECT_EQ(eval("alertEx('Title', 'Text', [], 2)"), "0");
    ASSERT_EQ(alerts.count(), 2u);
    EXPECT_EQ(alerts.alerts()[1].level, 2);
}

TEST_F(ScriptContextTest, ArgumentTypesAreCheckedBeforeAnythingHappens) {
    const char* wrong[] = {"debug(1)", "sleep('x')", "alert(3)", "alertEx('t', 'm', 'not an array', 0)",
                           "alertEx('t', 'm', [1], 0)", "plugin.createTimer(5, 100)"};
    for (const char* code : wrong) {
        alerts.clear();
        EXPECT_EQ(eval(code), "") << code;
        ASSERT_EQ(alerts.count(), 1u) << code;
        EXPECT_EQ(alerts.alerts()[0].message.rfind("TypeError: Argument", 0), 0u) << alerts.alerts()[0].message;
    }
    EXPECT_EQ(owner.getNumTimers(), 0u);
    alerts.clear();
    EXPECT_EQ(eval("debug('nothing to see')"), "undefined");
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(ScriptContextTest, SleepBlocksOnlyForPositiveTimesAndBoundedly) {
    owner.setScriptDeadlineClock([] { return int64_t{0}; });  // the deadline stays 10 s away
    std::vector<int32_t> slept;
    DukglueContextOwner::setSleepFunction([&slept](int32_t ms) { slept.push_back(ms); });
    eval("sleep(0); sleep(-20); sleep(250); sleep(2000000000);");
    DukglueContextOwner::setSleepFunction({});
    EXPECT_EQ(slept, (std::vector<int32_t>{250, DukglueContextOwner::kMaxSleepMs}));
    EXPECT_EQ(alerts.count(), 0u);
}

// Sleeps on the deadline's clock: each sleep moves it on by the time slept.
class SleepingScriptTest : public ScriptContextTest {
protected:
    void SetUp() override {
        ScriptContextTest::SetUp();
        owner.setScriptDeadlineClock([this] { return clockMs; });
        DukglueContextOwner::setSleepFunction([this](int32_t ms) {
            slept.push_back(ms);
            clockMs += ms;
        });
    }
    void TearDown() override {
        DukglueContextOwner::setSleepFunction({});
        ScriptContextTest::TearDown();
    }
    int64_t total() const {
        int64_t sum = 0;
        for (int32_t ms : slept)
            sum += ms;
        return sum;
    }

    int64_t clockMs = 0;
    std::vector<int32_t> slept;
};

TEST_F(SleepingScriptTest, SleepNeverOutlastsTheDeadline) {
    owner.setScriptTimeLimit(3500);
    const char* loops[] = {"while (true) { sleep(1000); }", "for (;;) { try { sleep(1000); } catch (e) {} }",
                           "sleep(100000); sleep(1); 'woke'"};
    for (const char* code : loops) {
        SCOPED_TRACE(code);
        slept.clear();
        alerts.clear();
        eval(code);
        // Slept up to the deadline (the last sleep cut short), then refused.
        EXPECT_EQ(total(), 3500);
        ASSERT_EQ(alerts.count(), 1u);
        EXPECT_EQ(alerts.alerts()[0].message, "RangeError: execution timeout");
    }
}

TEST_F(SleepingScriptTest, InterruptedScriptsNoLongerSleep) {
    owner.interruptScripts();
    EXPECT_EQ(eval("sleep(1000); 'slept'"), "");
    EXPECT_TRUE(slept.empty());
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].message, "RangeError: execution timeout");
    // A new context starts afresh.
    owner.destroyContext();
    owner.initContext();
    EXPECT_EQ(eval("sleep(10); 'slept'"), "slept");
}

// --- timers ---

TEST_F(ScriptContextTest, CodeTimerFiresAtItsIntervalRoundedUpToThePeriod) {
    eval("var n = 0; var t = plugin.createTimer('n++; \"go\"', 250);");
    advance(2);
    EXPECT_EQ(eval("n"), "0");
    advance(1);
    EXPECT_EQ(eval("n"), "1"); // at 300 ms
    advance(6);
    EXPECT_EQ(eval("n"), "3"); // at 600 and 900 ms
    EXPECT_EQ(owner.getNumTimers(), 1u);
    EXPECT_EQ(eval("t.ms + ':' + t.code"), "250:n++; \"go\"");

    // A new interval applies at once, measured from the last tick (900 ms).
    eval("t.ms = 0;");
    advance(1);
    EXPECT_EQ(eval("n"), "4");
    // New code is used from the next tick on.
    eval("t.code = 'n += 10; \"go\"';");
    advance(1);
    EXPECT_EQ(eval("n"), "14");
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(ScriptContextTest, CodeTimerEndsOnAnEmptyResultOrAnError) {
    eval("var n = 0; var once = plugin.createTimer('n++; \"\"', 100);"
         "var failing = plugin.createTimer('n += 10; undefinedFunction()', 100);");
    EXPECT_EQ(owner.getNumTimers(), 2u);
    advance(5);
    EXPECT_EQ(eval("n"), "11");
    EXPECT_EQ(owner.getNumTimers(), 0u);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].message.rfind("ReferenceError", 0), 0u);
    // Their script objects stay but no longer reach the timers.
    alerts.clear();
    eval("once.abort()");
    eval("failing.ms = 5");
    ASSERT_EQ(alerts.count(), 2u);
    EXPECT_EQ(alerts.alerts()[0].message, "ReferenceError: Invalid native object for 'this'");
}

TEST_F(ScriptContextTest, NegativeIntervalNeverFires) {
    eval("var n = 0; plugin.createTimer('n++; \"go\"', -1);");
    advance(50);
    EXPECT_EQ(eval("n"), "0");
    EXPECT_EQ(owner.getNumTimers(), 1u);
}

TEST_F(ScriptContextTest, MethodTimerCallsTickOfItsScriptObject) {
    eval("var calls = 0, same = true; var t = plugin.createTimer('', 100);"
         "t.tick = function () { same = same && this === t; return ++calls < 3 ? 'go' : ''; };");
    advance(10);
    EXPECT_EQ(eval("calls + ':' + same"), "3:true");
    EXPECT_EQ(owner.getNumTimers(), 0u);
}

TEST_F(ScriptContextTest, FailingMethodTimerStaysScheduledAndFailsAtEveryPeriod) {
    // `broken` is made before `counter`: its failures hold up no later timer of the clock.
    const struct {
        const char* name;
        const char* setup;  // makes `broken`, which fails at every tick
        bool counts;        // its tick counts its calls in `fails`
    } cases[] = {
        {"no tick", "var broken = plugin.createTimer('', 1000);", false},
        {"tick throws",
         "var broken = plugin.createTimer('', 1000); broken.tick = function () { fails++; throw new Error('tick'); };",
         true},
        {"tick answers no string",
         "var broken = plugin.createTimer('', 1000); broken.tick = function () { fails++; return 42; };", true},
        {"tick not callable", "var broken = plugin.createTimer('', 1000); broken.tick = 5;", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        eval(std::string("var n = 0, fails = 0, calls = 0;") + c.setup +
             "var counter = plugin.createTimer('n++; \"go\"', 100);");
        advance(10);  // the first tick of `broken` comes due at 1000 ms and fails
        EXPECT_EQ(eval("n"), "10");
        advance(3);  // failed, it comes back at every period, as if it had not run
        EXPECT_EQ(eval("n"), "13");
        EXPECT_EQ(eval("fails"), c.counts ? "4" : "0");
        EXPECT_EQ(owner.getNumTimers(), 2u);
        // A working tick takes over at the next period, and the asked interval comes back.
        eval("broken.tick = function () { calls++; return 'go'; };");
        advance(1);
        EXPECT_EQ(eval("calls"), "1");
        advance(9);
        EXPECT_EQ(eval("calls"), "1");
        advance(1);
        EXPECT_EQ(eval("calls"), "2");
        eval("counter.abort(); broken.abort();");
        EXPECT_EQ(owner.getNumTimers(), 0u);
    }
    EXPECT_EQ(alerts.count(), 0u) << "a failing tick shows nothing";
}

TEST_F(ScriptContextTest, OverlongTimerTicksAreStoppedWithOneAlert) {
    int64_t clockMs = 0;
    owner.setScriptDeadlineClock([&clockMs] { return clockMs += 250; });
    EXPECT_EQ(owner.getTimerTimeLimit(), DukglueContextOwner::kDefaultTimerTimeLimitMs);
    owner.setTimerTimeLimit(1000);
    const char* timers[] = {
        "plugin.createTimer('while (true) {}', 100);",
        "var t = plugin.createTimer('', 100); t.tick = function () { for (;;) { try { while (true) {} } catch (e) {} } };",
        "var t = plugin.createTimer('', 100); t.tick = function () { while (true) sleep(1000); };",
    };
    DukglueContextOwner::setSleepFunction([](int32_t) {});
    for (const char* code : timers) {
        SCOPED_TRACE(code);
        alerts.clear();
        eval(code);
        advance(5);
        EXPECT_EQ(owner.getNumTimers(), 0u);
        ASSERT_EQ(alerts.count(), 1u);
        EXPECT_NE(alerts.alerts()[0].message.find("execution timeout"), std::string::npos) << alerts.alerts()[0].message;
    }
    DukglueContextOwner::setSleepFunction({});
    // A tick within its limit keeps running; evaluations keep the longer limit.
    eval("var n = 0; plugin.createTimer('n++; \"go\"', 100);");
    advance(3);
    EXPECT_EQ(eval("n"), "3");
}

// --- the timers' share of the main thread (the script clock is the test's) ---

class TimerShareTest : public ScriptContextTest {
protected:
    // `sleep` in a tick takes that long on the test's clock, as a busy tick would.
    void SetUp() override {
        ScriptContextTest::SetUp();
        DukglueContextOwner::setSleepFunction([this](int32_t ms) {
            now += std::chrono::milliseconds(ms);
            busyMs += ms;
        });
    }
    void TearDown() override {
        DukglueContextOwner::setSleepFunction({});
        ScriptContextTest::TearDown();
    }
    // Fires the clock until `ms` of the test's clock have passed (busy ticks included).
    void runFor(int64_t ms) {
        const Clock::time_point end = now + std::chrono::milliseconds(ms);
        while (now < end)
            advance(1);
    }
    int64_t elapsedMs(Clock::time_point since) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
    }
    int64_t busyMs = 0;
};

TEST_F(TimerShareTest, ATimerWhoseTicksOverrunIsSlowedThenStoppedWithOneAlert) {
    // The tick is busy 1.9 s every 100 ms: it would hold the host's message thread for good.
    eval("var ticks = []; plugin.createTimer('ticks.push(1); sleep(1900); \"go\"', 100);");
    const Clock::time_point start = now;
    std::vector<int64_t> tickTimes;
    for (size_t seen = 0; elapsedMs(start) < 30000;) {
        advance(1);
        if (const size_t count = static_cast<size_t>(number("ticks.length")); count > seen) {
            seen = count;
            tickTimes.push_back(elapsedMs(start));
        }
    }
    ASSERT_EQ(tickTimes.size(), 3u) << "stopped at the third overrun in a row";
    for (size_t i = 1; i < tickTimes.size(); ++i)
        EXPECT_GE(tickTimes[i] - tickTimes[i - 1], 4 * 1900) << "slowed to four times its tick";
    EXPECT_EQ(owner.getNumTimers(), 0u);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "Script Error");
    EXPECT_EQ(alerts.alerts()[0].message,
              "Timer stopped: 3 ticks in a row took longer than its interval of 100 ms (the last one 1900 ms)");
}

TEST_F(TimerShareTest, ATimerWithTicksLongerThanAQuarterOfItsIntervalRunsSlowerAndGoesOn) {
    eval("var n = 0; var t = plugin.createTimer('n++; sleep(60); \"go\"', 100);");
    const Clock::time_point start = now;
    runFor(20000);
    // Each 60 ms tick is followed by 240 ms at least: a quarter of the thread.
    EXPECT_LE(busyMs * 4, elapsedMs(start) + 240);
    EXPECT_GE(number("n"), 60);
    EXPECT_EQ(owner.getNumTimers(), 1u);
    EXPECT_EQ(eval("t.ms"), "100") << "the script's interval stays as it asked";
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(TimerShareTest, AllTimersOfAnInstanceTogetherKeepToAQuarterOfTheThread) {
    // Eight timers whose ticks each stay within their own share, together wanting 80% of it.
    eval("var n = 0; for (var i = 0; i < 8; i++) plugin.createTimer('n++; sleep(100); \"go\"', 1000);");
    const Clock::time_point start = now;
    runFor(60000);
    EXPECT_LE(busyMs, elapsedMs(start) / 4 + 300);
    EXPECT_GE(busyMs, elapsedMs(start) / 6) << "the share is used";
    EXPECT_EQ(owner.getNumTimers(), 8u) << "skipping turns stops no timer";
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(ScriptContextTest, ManyTimersLiveAndTickTogether) {
    EXPECT_EQ(eval("var ticks = 0, made = [];"
                   "for (var i = 0; i < 1000; i++) made.push(plugin.createTimer('ticks++; \"go\"', 100));"
                   "made.length"),
              "1000");
    EXPECT_EQ(owner.getNumTimers(), 1000u);
    advance(1);
    EXPECT_GT(number("ticks"), 0);
    eval("made.forEach(function (t) { t.abort(); });");
    EXPECT_EQ(owner.getNumTimers(), 0u);
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(ScriptContextTest, TimerThatGrowsFailsAtTheHeapLimitAndTheHeapStaysUsable) {
    constexpr size_t kLimit = size_t{8} << 20;
    owner.setScriptHeapLimit(kLimit);
    EXPECT_EQ(Dvk::getScriptHeapLimit(owner.getContext()), kLimit);
    eval("var keep = [], failed = ''; var t = plugin.createTimer('', 100);"
         "t.tick = function () { try { keep.push(new ArrayBuffer(1024 * 1024)); } catch (e) { failed = String(e); throw e; }"
         " return 'go'; };");
    advance(20);
    // Its ticks fail at the limit; the timer stays scheduled and the heap within its bytes.
    EXPECT_EQ(owner.getNumTimers(), 1u);
    EXPECT_LE(Dvk::getScriptHeapUsage(owner.getContext()), kLimit);
    EXPECT_EQ(eval("failed").rfind("Error: alloc failed", 0), 0u) << eval("failed");
    EXPECT_EQ(alerts.count(), 0u);
    eval("t.abort(); keep = null;");
    EXPECT_EQ(eval("new ArrayBuffer(4096).byteLength"), "4096");
    // The limit holds for the next context too.
    owner.destroyContext();
    owner.initContext();
    EXPECT_EQ(Dvk::getScriptHeapLimit(owner.getContext()), kLimit);
}

TEST_F(ScriptContextTest, AbortInsideItsOwnTickIsSafe) {
    eval("var n = 0, m = 0;"
         "var self = plugin.createTimer('n++; self.abort(); \"keep going?\"', 100);"
         "var method = plugin.createTimer('', 100);"
         "method.tick = function () { m++; this.abort(); return 'go'; };");
    advance(5);
    EXPECT_EQ(eval("n + ':' + m"), "1:1");
    EXPECT_EQ(owner.getNumTimers(), 0u);
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(ScriptContextTest, TimerCanEndAnotherTimerFromItsTick) {
    eval("var n = 0; var victim = plugin.createTimer('n += 100; \"go\"', 100);"
         "var killer = plugin.createTimer('victim.abort(); \"\"', 100);"
         "var after = plugin.createTimer('n++; \"go\"', 100);");
    // The victim runs before the killer in the first pass, never again afterwards.
    advance(3);
    EXPECT_EQ(eval("n"), "103");
    EXPECT_EQ(owner.getNumTimers(), 1u);
}

TEST_F(ScriptContextTest, TimersOutliveTheirContext) {
    eval("var n = 0; plugin.createTimer('n++; \"go\"', 100); var t = plugin.createTimer('', 100);"
         "t.tick = function () { return 'go'; };");
    advance(1);
    EXPECT_EQ(owner.getNumTimers(), 2u);
    owner.destroyContext();
    EXPECT_EQ(owner.getNumTimers(), 2u);
    owner.initContext();
    // The code timer evaluates its code in the new context; the method timer has a new script
    // object there, without `tick`, and fails at every period.
    eval("var n = 0;");
    advance(5);
    EXPECT_EQ(eval("n"), "5");
    EXPECT_EQ(owner.getNumTimers(), 2u);
    // Without a context the code timer's code yields the empty text, which ends it.
    owner.destroyContext();
    advance(1);
    EXPECT_EQ(owner.getNumTimers(), 1u);
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(ScriptContextTest, ContextRecreatedInsideATickIsSafe) {
    // The code timer's evaluation, and the method timer's tick, replace the context from inside
    // running script code: the old heap lives until that code has returned, and the timer,
    // cut off from its old script object, runs on in the fresh context.
    eval("var t = plugin.createTimer('recreate(); \"go\"', 100);");
    advance(1);
    EXPECT_EQ(owner.getNumTimers(), 1u);
    EXPECT_EQ(eval("typeof t"), "undefined"); // a fresh context
    advance(2);  // and again in each fresh one
    EXPECT_EQ(eval("typeof t"), "undefined");
    eval("plugin.createTimer('', 100).tick = function () { recreate(); return 'go'; };");
    advance(1);
    EXPECT_EQ(eval("1+1"), "2");
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(ScriptContextTest, OldScriptStillRunningAfterRecreateCannotReachTheOwner) {
    EXPECT_EQ(eval("var saved = plugin; recreate();"
                   "try { saved.createTimer('\\'go\\'', 100); 'made' } catch (e) { String(e) }"),
              "ReferenceError: Invalid native object for 'this'");
    EXPECT_EQ(owner.getNumTimers(), 0u);
    EXPECT_EQ(eval("typeof saved + ':' + typeof plugin.createTimer('\\'go\\'', 100)"), "undefined:object");
    EXPECT_EQ(owner.getNumTimers(), 1u);
}

TEST_F(ScriptContextTest, RunawayTimerCodeIsStoppedAndEnds) {
    int64_t deadlineClock = 0;
    owner.setScriptDeadlineClock([&deadlineClock] { return deadlineClock += 500; });
    eval("plugin.createTimer('while (true) {}', 100);");
    advance(3);
    EXPECT_EQ(owner.getNumTimers(), 0u);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_NE(alerts.alerts()[0].message.find("RangeError"), std::string::npos);
    EXPECT_EQ(eval("'usable'"), "usable");
}

TEST(ScriptContextLifetime, DestroyingTheOwnerNeverWaitsOnAScript) {
    Halvern::ScopedAlertCapture alerts;
    auto now = Clock::time_point{} + std::chrono::hours(1);
    {
        TestOwner owner([&now] { return now; });
        owner.initContext();
        ASSERT_NE(owner.getContext(), nullptr);
        // A busy timer and finalizers that would never return, left for the teardown.
        owner.evaluate("plugin.createTimer('while (true) {}', 0);"
                       "var o = {}; Duktape.fin(o, function () { while (true) sleep(1000); });"
                       "var p = {}; Duktape.fin(p, function () { for (;;) { try { while (true) {} } catch (e) {} } });");
        EXPECT_EQ(alerts.count(), 0u);
    }
}

TEST(ScriptContextLifetime, OwnerDestroysItsTimersAndHeap) {
    Halvern::ScopedAlertCapture alerts;
    auto now = Clock::time_point{} + std::chrono::hours(1);
    {
        TestOwner owner([&now] { return now; });
        owner.initContext();
        ASSERT_NE(owner.getContext(), nullptr);
        owner.evaluate("plugin.createTimer('\"go\"', 100); plugin.createTimer('', 200);");
        EXPECT_EQ(owner.getNumTimers(), 2u);
        EXPECT_EQ(owner.getScriptClock().getNumCalls(), 2u);
    }
    // LSan reports any timer or heap left behind.
    EXPECT_EQ(alerts.count(), 0u);
}

} // namespace

} // namespace ZORV_TEST_FILE
