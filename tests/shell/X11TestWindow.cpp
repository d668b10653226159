#include "tests/shell/X11TestWindow.h"

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <set>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tools/testhost/XWindows.h"

namespace zorv::test::x11 {

namespace {

using testhost::withXErrorsCaught;

// Counted on whichever thread reads the connection an error came back on.
std::atomic<int> unexpectedErrors{0};

// Windows the test effect has destroyed (its editor closed). A host's embedding layer may still
// address such a window for a moment (unmap, reparent, attribute changes) before it sees the
// destroy notification; the server then answers BadWindow. That race is expected whenever an
// effect destroys its own window at editor close, so those errors are not counted.
std::mutex destroyedMutex;
std::set<unsigned long> destroyedWindows;

bool isLateRequestForDestroyedWindow(const testhost::XErrorInfo& error) {
    if (error.errorCode != BadWindow)
        return false;
    std::lock_guard<std::mutex> lock(destroyedMutex);
    return destroyedWindows.count(error.resourceId) != 0;
}

void countError(const testhost::XErrorInfo& error) {
    if (isLateRequestForDestroyedWindow(error))
        return;
    std::fprintf(stderr, "X error: code %d request %d.%d resource 0x%lx\n", error.errorCode, error.requestCode,
                 error.minorCode, error.resourceId);
    unexpectedErrors.fetch_add(1);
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
    if (child.window != 0) {
        {
            std::lock_guard<std::mutex> lock(destroyedMutex);
            destroyedWindows.insert(child.window);
        }
        withXErrorsCaught(display, [&] { XDestroyWindow(display, child.window); });
    }
    XCloseDisplay(display);
    child = ChildWindow{};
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

void expectDestroyedByPlugin(unsigned long window) {
    std::lock_guard<std::mutex> lock(destroyedMutex);
    destroyedWindows.insert(window);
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
    // The connection stays open for the life of the process (see XWindows.h).
    if (testhost::openDisplayWithWindowManagerAtoms() != nullptr)
        testhost::setUncaughtXErrorHandler(&countError);
}

int unexpectedErrorCount() {
    return unexpectedErrors.load();
}

} // namespace zorv::test::x11
