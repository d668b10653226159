// X errors in the test host's X11 calls: a call sees the errors of its own connection's requests,
// also while calls run on other threads at the same time; every other error reaches the handler
// of uncaught errors, which no call replaces.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tools/testhost/XWindows.h"

namespace {

using zorv::testhost::setUncaughtXErrorHandler;
using zorv::testhost::UncaughtXErrorHandler;
using zorv::testhost::withXErrorsCaught;
using zorv::testhost::XErrorInfo;

std::atomic<int> uncaughtErrors{0};
std::atomic<int> lastUncaughtCode{0};

void countUncaught(const XErrorInfo& error) {
    lastUncaughtCode = error.errorCode;
    uncaughtErrors.fetch_add(1);
}

// Counts the uncaught errors during the test (the program's own handler is set back after it).
class XErrorCatching : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zorv::testhost::hasXDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        uncaughtErrors = 0;
        lastUncaughtCode = 0;
        previous = setUncaughtXErrorHandler(&countUncaught);
    }
    void TearDown() override {
        if (!IsSkipped())
            setUncaughtXErrorHandler(previous);
    }

    UncaughtXErrorHandler previous = nullptr;
};

// An id that names no window: one the connection created and destroyed (ids are not reused).
Window goneWindow(Display* display) {
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, window);
    XSync(display, False);
    return window;
}

// Asks `display` for the window's attributes inside a call; false when the call caught an error.
bool askCaught(Display* display, Window window) {
    XWindowAttributes attributes{};
    return withXErrorsCaught(display, [&] { XGetWindowAttributes(display, window, &attributes); });
}

TEST_F(XErrorCatching, CallsOnSeveralThreadsAtOnceSeeTheirOwnErrorsAndNoneEscapes) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 100;
    std::atomic<int> wrongAnswers{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            Display* display = XOpenDisplay(nullptr);
            if (display == nullptr) {
                wrongAnswers.fetch_add(1);
                return;
            }
            const Window gone = goneWindow(display);
            for (int i = 0; i < kRounds; ++i) {
                if (askCaught(display, gone))
                    wrongAnswers.fetch_add(1);
                if (!askCaught(display, DefaultRootWindow(display)))
                    wrongAnswers.fetch_add(1);
            }
            XCloseDisplay(display);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_EQ(uncaughtErrors.load(), 0) << "a call's error reached the uncaught handler";
}

TEST_F(XErrorCatching, AnErrorBelongsToTheCallOfItsConnectionElseToTheUncaughtHandler) {
    Display* outer = XOpenDisplay(nullptr);
    Display* inner = XOpenDisplay(nullptr);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    const Window goneOuter = goneWindow(outer);
    const Window goneInner = goneWindow(inner);

    // A nested call on another connection takes its own error, and the outer call its own after it.
    struct Case {
        bool innerFails;
        bool outerFails;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        bool innerAnswer = false;
        const bool outerAnswer = withXErrorsCaught(outer, [&] {
            innerAnswer = askCaught(inner, c.innerFails ? goneInner : DefaultRootWindow(inner));
            XWindowAttributes attributes{};
            XGetWindowAttributes(outer, c.outerFails ? goneOuter : DefaultRootWindow(outer), &attributes);
        });
        EXPECT_EQ(innerAnswer, !c.innerFails) << c.innerFails;
        EXPECT_EQ(outerAnswer, !c.outerFails) << c.innerFails;
    }
    EXPECT_EQ(uncaughtErrors.load(), 0);

    // An error of a connection no call waits on, during a call and outside every call.
    XWindowAttributes attributes{};
    EXPECT_TRUE(withXErrorsCaught(inner, [&] { XGetWindowAttributes(outer, goneOuter, &attributes); }));
    EXPECT_EQ(uncaughtErrors.load(), 1);
    XGetWindowAttributes(outer, goneOuter, &attributes);
    XSync(outer, False);
    EXPECT_EQ(uncaughtErrors.load(), 2);
    EXPECT_EQ(lastUncaughtCode.load(), BadWindow);

    XCloseDisplay(inner);
    XCloseDisplay(outer);
}

} // namespace
