#include "tools/testhost/XWindows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <initializer_list>
#include <memory>

namespace zorv::testhost {

namespace {

// Set by the recording handler while a call runs on this thread.
thread_local bool hadError = false;

int recordError(Display*, XErrorEvent*) {
    hadError = true;
    return 0;
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr openDisplay() {
    return DisplayPtr(XOpenDisplay(nullptr));
}

// One colour channel of `pixel` under `mask`, scaled to 0..255.
uint32_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long maximum = mask >> shift;
    return static_cast<uint32_t>((value * 255u + maximum / 2) / maximum);
}

} // namespace

bool withXErrorsCaught(Display* display, const std::function<void()>& work) {
    hadError = false;
    auto* previous = XSetErrorHandler(&recordError);
    work();
    XSync(display, False);
    XSetErrorHandler(previous);
    return !hadError;
}

Display* openDisplayWithWindowManagerAtoms() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    for (const char* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "KWM_WIN_DECORATION",
          "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS", "_NET_WM_ALLOWED_ACTIONS",
          "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
          "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WORKAREA", "_WIN_HINTS"})
        XInternAtom(display, name, False);
    XSync(display, False);
    return display;
}

uint32_t rgbOfPixel(unsigned long pixel, unsigned long redMask, unsigned long greenMask, unsigned long blueMask) {
    return (channel(pixel, redMask) << 16) | (channel(pixel, greenMask) << 8) | channel(pixel, blueMask);
}

bool hasXDisplay() {
    return openDisplay() != nullptr;
}

std::vector<unsigned long> childWindowsOf(unsigned long window) {
    std::vector<unsigned long> children;
    DisplayPtr display = openDisplay();
    if (display == nullptr || window == 0)
        return children;
    withXErrorsCaught(display.get(), [&] {
        Window root = 0, parent = 0;
        Window* list = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display.get(), window, &root, &parent, &list, &count) != 0 && list != nullptr) {
            children.assign(list, list + count);
            XFree(list);
        }
    });
    return children;
}

bool xWindowSize(unsigned long window, int& width, int& height) {
    DisplayPtr display = openDisplay();
    if (display == nullptr || window == 0)
        return false;
    XWindowAttributes attributes{};
    Status status = 0;
    const bool ok =
        withXErrorsCaught(display.get(), [&] { status = XGetWindowAttributes(display.get(), window, &attributes); });
    if (!ok || status == 0)
        return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool xScreenSize(int& width, int& height) {
    DisplayPtr display = openDisplay();
    if (display == nullptr)
        return false;
    width = DisplayWidth(display.get(), DefaultScreen(display.get()));
    height = DisplayHeight(display.get(), DefaultScreen(display.get()));
    return true;
}

} // namespace zorv::testhost
