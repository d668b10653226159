/*
 * Drives the pointer and keyboard through XTest, with no connection or other state kept between
 * calls. The input functions take their connection from one opener, whose null result they turn
 * into false. As each call ends, the connection's deleter syncs and closes it, so a press and its
 * later release travel on different connections.
 */
#include "tests/shell/XTestPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <memory>

namespace zorv::test::xtest {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const {
        // Waits until the server has processed the queued requests, so the input has been made
        // when the caller goes on.
        XSync(display, False);
        XCloseDisplay(display);
    }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr openWithXTest() {
    DisplayPtr display(XOpenDisplay(nullptr));
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (display != nullptr && XTestQueryExtension(display.get(), &eventBase, &errorBase, &major, &minor) == False)
        display.reset();
    return display;
}

} // namespace

bool available() {
    return openWithXTest() != nullptr;
}

bool toScreen(unsigned long window, int x, int y, int& screenX, int& screenY) {
    DisplayPtr display(XOpenDisplay(nullptr));
    // Window 0 is turned away before a request can name it and raise BadWindow.
    if (display == nullptr || window == 0)
        return false;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display.get(), window, &attributes) == 0)
        return false;
    Window child = 0;
    // With the window's inside corner at (100, 50) on the root, point (5, 7) gives (105, 57).
    return XTranslateCoordinates(display.get(), window, DefaultRootWindow(display.get()), x, y, &screenX, &screenY,
                                 &child) != False;
}

bool movePointerTo(int screenX, int screenY) {
    DisplayPtr display = openWithXTest();
    return display != nullptr &&
           XTestFakeMotionEvent(display.get(), DefaultScreen(display.get()), screenX, screenY, CurrentTime) != 0;
}

bool setButton(unsigned int button, bool down) {
    DisplayPtr display = openWithXTest();
    return display != nullptr && XTestFakeButtonEvent(display.get(), button, down ? True : False, CurrentTime) != 0;
}

bool typeKey(unsigned long keysym) {
    DisplayPtr display = openWithXTest();
    if (display == nullptr)
        return false;
    // Code 0 means no key carries the keysym. No modifier is pressed, so a shifted symbol types
    // its key's unshifted one.
    const KeyCode code = XKeysymToKeycode(display.get(), static_cast<KeySym>(keysym));
    return code != 0 && XTestFakeKeyEvent(display.get(), code, True, CurrentTime) != 0 &&
           XTestFakeKeyEvent(display.get(), code, False, CurrentTime) != 0;
}

bool parkPointer() {
    DisplayPtr display(XOpenDisplay(nullptr));
    if (display == nullptr)
        return false;
    const int screen = DefaultScreen(display.get());
    const int width = DisplayWidth(display.get(), screen);
    const int height = DisplayHeight(display.get(), screen);
    display.reset();
    // Coordinates start at 0: a 1280x800 screen gives (1279, 799).
    return movePointerTo(width - 1, height - 1);
}

} // namespace zorv::test::xtest
