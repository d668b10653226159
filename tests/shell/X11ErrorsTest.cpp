// X errors in the test host's X11 calls: a call sees the errors of its own connection's requests,
// also while calls run on other threads at the same time; every other error reaches the handler
// of uncaught errors, which no call replaces. A connection the server closes ends a test program
// with a report, not with SIGPIPE.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/shell/X11TestWindow.h"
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

// In a test program's setting: a write to a socket whose other end has closed (what a write to
// a connection the server has just closed meets) fails instead of raising SIGPIPE. Then the
// server closes a connection of the program (another client kills it, as a reset would): the
// next requests on it fail, and the program ends with the report. Never returns.
[[noreturn]] void loseXConnection() {
    zorv::test::x11::prepareDisplayForJuce();
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        std::_Exit(5);
    close(ends[1]);
    const char byte = 0;
    if (write(ends[0], &byte, 1) != -1 || errno != EPIPE)
        std::_Exit(6);
    close(ends[0]);

    Display* victim = XOpenDisplay(nullptr);
    Display* killer = XOpenDisplay(nullptr);
    if (victim == nullptr || killer == nullptr)
        std::_Exit(3);
    const Window window = XCreateSimpleWindow(victim, DefaultRootWindow(victim), 0, 0, 1, 1, 0, 0, 0);
    XSync(victim, False);
    XKillClient(killer, window);
    XSync(killer, False);
    for (int i = 0; i < 1000; ++i) {
        XMapWindow(victim, window);
        XFlush(victim);
    }
    XSync(victim, False);
    std::_Exit(4);  // not reached: the lost connection ends the program
}

TEST(LostXConnection, EndsTheTestProgramWithAReportInsteadOfSigpipe) {
    if (!zorv::testhost::hasXDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loseXConnection(), ::testing::ExitedWithCode(1), "X connection to .* lost .*during LostXConnection\\.");
}

} // namespace
