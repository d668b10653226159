#include "tests/shell/X11TestWindow.h"

#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <set>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zorv::test::x11 {

namespace {

bool hadError = false;
int unexpectedErrors = 0;

// Windows the test effect has destroyed (its editor closed). A host's embedding layer may still
// address such a window for a moment (unmap, reparent, attribute changes) before it sees the
// destroy notification; the server then answers BadWindow. That race is expected whenever an
// effect destroys its own window at editor close, so those errors are not counted.
std::mutex destroyedMutex;
std::set<unsigned long> destroyedWindows;

bool isLateRequestForDestroyedWindow(const XErrorEvent& event) {
    if (event.error_code != BadWindow)
        return false;
    std::lock_guard<std::mutex> lock(destroyedMutex);
    return destroyedWindows.count(event.resourceid) != 0;
}

int countError(Display*, XErrorEvent* event) {
    if (isLateRequestForDestroyedWindow(*event))
        return 0;
    std::fprintf(stderr, "X error: code %d request %d.%d resource 0x%lx\n", int(event->error_code),
                 int(event->request_code), int(event->minor_code), event->resourceid);
    ++unexpectedErrors;
    return 0;
}

int recordError(Display*, XErrorEvent*) {
    hadError = true;
    return 0;
}

// Runs `work` with a recording error handler; false when an X error came back.
template <typename Work>
bool withErrorsCaught(Display* display, Work&& work) {
    hadError = false;
    auto* previous = XSetErrorHandler(&recordError);
    work();
    XSync(display, False);
    XSetErrorHandler(previous);
    return !hadError;
}

} // namespace

bool isWindow(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || window == 0) {
        if (display != nullptr)
            XCloseDisplay(display);
        return false;
    }
    XWindowAttributes attributes{};
    Status status = 0;
    const bool ok = withErrorsCaught(display, [&] { status = XGetWindowAttributes(display, window, &attributes); });
    XCloseDisplay(display);
    return ok && status != 0;
}

unsigned long parentOf(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;
    Status status = 0;
    const bool ok = withErrorsCaught(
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
    const bool ok = withErrorsCaught(display, [&] {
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
        withErrorsCaught(display, [&] { XUnmapWindow(display, child.window); });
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
        withErrorsCaught(display, [&] { XDestroyWindow(display, child.window); });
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
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || window == 0) {
        if (display != nullptr)
            XCloseDisplay(display);
        return false;
    }
    XWindowAttributes attributes{};
    Status status = 0;
    const bool ok = withErrorsCaught(display, [&] { status = XGetWindowAttributes(display, window, &attributes); });
    XCloseDisplay(display);
    if (!ok || status == 0)
        return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

void expectDestroyedByPlugin(unsigned long window) {
    std::lock_guard<std::mutex> lock(destroyedMutex);
    destroyedWindows.insert(window);
}

std::vector<unsigned long> childrenOf(unsigned long window) {
    std::vector<unsigned long> children;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return children;
    if (window != 0) {
        withErrorsCaught(display, [&] {
            Window root = 0, parent = 0;
            Window* list = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, window, &root, &parent, &list, &count) != 0 && list != nullptr) {
                children.assign(list, list + count);
                XFree(list);
            }
        });
    }
    XCloseDisplay(display);
    return children;
}

bool pixelAt(unsigned long window, int x, int y, uint32_t& rgb) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    bool found = false;
    if (window != 0 && x >= 0 && y >= 0) {
        withErrorsCaught(display, [&] {
            XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
            if (image == nullptr)
                return;
            const unsigned long pixel = XGetPixel(image, 0, 0);
            XDestroyImage(image);
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.visual == nullptr)
                return;
            const Visual* visual = attributes.visual;
            const auto channel = [pixel](unsigned long mask) -> uint32_t {
                if (mask == 0)
                    return 0;
                int shift = 0;
                while (((mask >> shift) & 1u) == 0)
                    ++shift;
                const unsigned long value = (pixel & mask) >> shift;
                const unsigned long maximum = mask >> shift;
                return static_cast<uint32_t>((value * 255u + maximum / 2) / maximum);
            };
            rgb = (channel(visual->red_mask) << 16) | (channel(visual->green_mask) << 8) | channel(visual->blue_mask);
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
    const bool ok = withErrorsCaught(display, [&] {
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
    const bool ok = withErrorsCaught(display, [&] {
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
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    for (const char* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "KWM_WIN_DECORATION",
          "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS", "_NET_WM_ALLOWED_ACTIONS",
          "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
          "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WORKAREA", "_WIN_HINTS"})
        XInternAtom(display, name, False);
    XSync(display, False);
    // The connection stays open for the life of the process: an X server that resets when its
    // last client leaves (Xvfb does by default) would forget the atoms again.
    XSetErrorHandler(&countError);
}

int unexpectedErrorCount() {
    return unexpectedErrors;
}

} // namespace zorv::test::x11
