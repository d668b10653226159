#include "tests/shell/X11TestWindow.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tools/testhost/XWindows.h"

namespace zorv::test::x11 {

namespace {

using testhost::withXErrorsCaught;

// Counted on whichever thread reads the connection an error came back on.
std::atomic<int> unexpectedErrors{0};

// Fails the running test (GoogleTest takes failures from any thread; one outside every test
// fails the program) and counts the error, instead of ending the process as Xlib's own handler
// would. Each test runs in a process of its own (ctest), so the error is the running test's.
void failTest(const testhost::XErrorInfo& error) {
    // A request on a window that is gone by the time the server reads it is a race between
    // clients of one display (JUCE's focus check walks the parents of whichever window has the
    // focus, often another test program's), not a fault of the test that runs: said, not
    // counted. The editor's own close, and an editor closed right after it was opened, are
    // checked strictly by tests of their own (XErrorRecorder counts every error).
    if (error.errorCode == BadWindow) {
        std::fprintf(stderr, "X error (window gone, not counted): %s\n", testhost::describeXError(error).c_str());
        return;
    }
    unexpectedErrors.fetch_add(1);
    ADD_FAILURE() << "X error: " << testhost::describeXError(error);
}

// The server closed a connection of this process (Xvfb closes them all when it resets, which it
// does when its last client leaves): said with the running test, after which Xlib ends the
// program (exit status 1; JUCE's windows cannot go on without their connection).
int reportLostConnection(Display* display) {
    const int cause = errno;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "X connection to %s lost (%s) during %s%s%s: the server closed it\n",
                 display != nullptr ? DisplayString(display) : "?", cause != 0 ? std::strerror(cause) : "closed",
                 test != nullptr ? test->test_suite_name() : "no test", test != nullptr ? "." : "",
                 test != nullptr ? test->name() : "");
    return 0;
}

} // namespace

bool isWindow(unsigned long window) {
    int width = 0, height = 0;
    return testhost::xWindowSize(window, width, height);
}

unsigned long parentOf(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;
    Status status = 0;
    const bool ok = withXErrorsCaught(
        display, [&] { status = XQueryTree(display, window, &root, &parent, &children, &numChildren); });
    if (children != nullptr)
        XFree(children);
    XCloseDisplay(display);
    return ok && status != 0 ? parent : 0;
}

ChildWindow createChild(unsigned long parent, int width, int height) {
    ChildWindow child;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return child;
    child.display = display;
    Window created = 0;
    const bool ok = withXErrorsCaught(display, [&] {
        created = XCreateSimpleWindow(display, parent, 0, 0, static_cast<unsigned>(width > 0 ? width : 1),
                                      static_cast<unsigned>(height > 0 ? height : 1), 0, 0, 0);
        XMapWindow(display, created);
    });
    child.window = ok ? created : 0;
    return child;
}

void unmap(const ChildWindow& child) {
    auto* display = static_cast<Display*>(child.display);
    if (display != nullptr && child.window != 0)
        withXErrorsCaught(display, [&] { XUnmapWindow(display, child.window); });
}

ChildWindow createHiddenParent() {
    const unsigned long root = rootWindow();
    if (root == 0)
        return {};
    ChildWindow parent = createChild(root, 100, 100);
    unmap(parent);
    return parent;
}

void destroy(ChildWindow& child) {
    auto* display = static_cast<Display*>(child.display);
    if (display == nullptr)
        return;
    if (child.window != 0)
        withXErrorsCaught(display, [&] { XDestroyWindow(display, child.window); });
    XCloseDisplay(display);
    child = ChildWindow{};
}

WindowConnection::~WindowConnection() {
    if (display != nullptr)
        XCloseDisplay(static_cast<Display*>(display));
}

unsigned long WindowConnection::createChild(unsigned long parent, int width, int height) {
    if (display == nullptr)
        display = XOpenDisplay(nullptr);
    auto* connection = static_cast<Display*>(display);
    if (connection == nullptr)
        return 0;
    Window created = 0;
    const bool ok = withXErrorsCaught(connection, [&] {
        created = XCreateSimpleWindow(connection, parent, 0, 0, static_cast<unsigned>(width > 0 ? width : 1),
                                      static_cast<unsigned>(height > 0 ? height : 1), 0, 0, 0);
        XMapWindow(connection, created);
    });
    return ok ? created : 0;
}

void WindowConnection::destroy(unsigned long window) {
    auto* connection = static_cast<Display*>(display);
    if (connection != nullptr && window != 0)
        withXErrorsCaught(connection, [&] { XDestroyWindow(connection, window); });
}

unsigned long rootWindow() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 0;
    const unsigned long root = DefaultRootWindow(display);
    XCloseDisplay(display);
    return root;
}

bool windowSize(unsigned long window, int& width, int& height) {
    return testhost::xWindowSize(window, width, height);
}

std::vector<unsigned long> childrenOf(unsigned long window) {
    return testhost::childWindowsOf(window);
}

bool raiseTopLevel(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    bool raised = false;
    if (window != 0) {
        withXErrorsCaught(display, [&] {
            Window current = window;
            for (;;) {
                Window root = 0, parent = 0;
                Window* children = nullptr;
                unsigned int numChildren = 0;
                if (XQueryTree(display, current, &root, &parent, &children, &numChildren) == 0)
                    return;
                if (children != nullptr)
                    XFree(children);
                if (parent == 0 || parent == root)
                    break;
                current = parent;
            }
            XRaiseWindow(display, current);
            XSync(display, False);
            raised = true;
        });
    }
    XCloseDisplay(display);
    return raised;
}

bool pixelAt(unsigned long window, int x, int y, uint32_t& rgb) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    bool found = false;
    if (window != 0 && x >= 0 && y >= 0) {
        withXErrorsCaught(display, [&] {
            XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
            if (image == nullptr)
                return;
            const unsigned long pixel = XGetPixel(image, 0, 0);
            XDestroyImage(image);
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.visual == nullptr)
                return;
            const Visual* visual = attributes.visual;
            rgb = testhost::rgbOfPixel(pixel, visual->red_mask, visual->green_mask, visual->blue_mask);
            found = true;
        });
    }
    XCloseDisplay(display);
    return found;
}

bool sendClick(unsigned long window, int x, int y, unsigned int button, unsigned int state) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const bool ok = withXErrorsCaught(display, [&] {
        for (const int type : {ButtonPress, ButtonRelease}) {
            XEvent event{};
            event.xbutton.type = type;
            event.xbutton.display = display;
            event.xbutton.window = window;
            event.xbutton.root = DefaultRootWindow(display);
            event.xbutton.x = x;
            event.xbutton.y = y;
            event.xbutton.button = button;
            event.xbutton.same_screen = True;
            event.xbutton.time = CurrentTime;
            const unsigned int held = button == 1 ? Button1Mask : button == 2 ? Button2Mask : Button3Mask;
            event.xbutton.state = type == ButtonPress ? state : state | held;
            XSendEvent(display, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        }
    });
    XCloseDisplay(display);
    return ok;
}

bool sendKey(unsigned long window, unsigned long keysym, unsigned int state) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const bool ok = withXErrorsCaught(display, [&] {
        for (const int type : {KeyPress, KeyRelease}) {
            XEvent event{};
            event.xkey.type = type;
            event.xkey.display = display;
            event.xkey.window = window;
            event.xkey.root = DefaultRootWindow(display);
            event.xkey.keycode = XKeysymToKeycode(display, keysym);
            event.xkey.state = state;
            event.xkey.same_screen = True;
            event.xkey.time = CurrentTime;
            XSendEvent(display, window, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
        }
    });
    XCloseDisplay(display);
    return ok;
}

void prepareDisplayForJuce() {
    // The handler first, whatever the opening below gives: without it, an X error of JUCE's
    // (a request naming atom 0 when the atoms could not be made) would end the process.
    testhost::setUncaughtXErrorHandler(&failTest);
    // A write on a connection the server has closed would end the process with SIGPIPE and no
    // word of why. Ignored, the write fails and Xlib reports the lost connection to the handler
    // below. (No test of these programs relies on SIGPIPE: a write to a pipe whose reader has
    // gone fails with EPIPE instead.)
    std::signal(SIGPIPE, SIG_IGN);
    XSetIOErrorHandler(&reportLostConnection);
    // The connection stays open for the life of the process (see XWindows.h); held here, where
    // a leak check still finds it.
    static Display* const atomsConnection = testhost::openDisplayWithWindowManagerAtoms();
    (void)atomsConnection;
}

int unexpectedErrorCount() {
    return unexpectedErrors.load();
}

} // namespace zorv::test::x11
