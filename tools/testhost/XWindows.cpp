/*
 * Wraps Xlib calls so that X errors come back as results, and offers small queries on windows and
 * screens. One process-wide handler sorts errors by connection: those on the connection a thread
 * is currently catching set that thread's flag, and others go to the uncaught handler if one is
 * set, else to the handler found at installation. Xlib reports most errors later than the request
 * that caused them, so withXErrorsCaught synchronises before it reads the flag. The queries open a
 * connection each and close it on return.
 */
#include "tools/testhost/XWindows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>

namespace zorv::testhost {

namespace {

// The connection of the innermost `withXErrorsCaught` call running on this thread, and whether
// an error came back on it.
thread_local Display* caughtDisplay = nullptr;
// Kept per thread, so calls running at the same time on different threads do not see each other's
// errors.
thread_local bool caughtError = false;

// Null means no handler is set, and uncaught errors go to previousHandler.
std::atomic<UncaughtXErrorHandler> uncaughtHandler{nullptr};
// The process-wide handler in place before ours (written once, when ours is installed).
std::atomic<XErrorHandler> previousHandler{nullptr};

// Xlib calls it on the thread that reads the connection the error came back on.
int dispatchError(Display* display, XErrorEvent* event) {
    // A thread that catches nothing has a null caughtDisplay, so its errors go past this branch.
    if (caughtDisplay != nullptr && display == caughtDisplay) {
        caughtError = true;
        return 0;
    }
    if (const UncaughtXErrorHandler handler = uncaughtHandler.load(std::memory_order_acquire)) {
        handler({event->error_code, event->request_code, event->minor_code, event->resourceid, display});
        return 0;
    }
    const XErrorHandler previous = previousHandler.load(std::memory_order_acquire);
    return previous != nullptr ? previous(display, event) : 0;
}

// Must happen once only: a second XSetErrorHandler would return dispatchError itself as the
// previous handler, and forwarding an error to it would recurse without end.
void installErrorHandler() {
    static std::once_flag installed;
    std::call_once(installed, [] { previousHandler.store(XSetErrorHandler(&dispatchError), std::memory_order_release); });
}

// Makes `display` this thread's caught connection for its lifetime, then restores the outer one.
class CaughtScope {
public:
    // Saves the outer connection and flag before replacing them, so a nested call neither loses an
    // error the outer one has seen nor adds its own to it.
    explicit CaughtScope(Display* display) : outerDisplay(caughtDisplay), outerError(caughtError) {
        caughtDisplay = display;
        caughtError = false;
    }
    ~CaughtScope() {
        caughtDisplay = outerDisplay;
        caughtError = outerError;
    }
    CaughtScope(const CaughtScope&) = delete;
    CaughtScope& operator=(const CaughtScope&) = delete;

private:
    Display* outerDisplay;
    bool outerError;
};

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr openDisplay() {
    return DisplayPtr(XOpenDisplay(nullptr));
}

// One colour channel of `pixel` under `mask`, scaled to 0..255.
uint32_t channel(unsigned long pixel, unsigned long mask) {
    // An empty mask has no lowest set bit, so the loop below would not end, and the division would
    // be by zero.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    // Adding half the maximum rounds to nearest. With mask 0xf800 the shift is 11 and the maximum
    // 31, so a value of 16 gives (4080 + 15) / 31 = 132. An 8-bit channel comes out unchanged.
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long maximum = mask >> shift;
    return static_cast<uint32_t>((value * 255u + maximum / 2) / maximum);
}

} // namespace

// `display` must be an open connection. XSync sends what is buffered and waits until the server
// has handled it, so errors of `work` arrive while the scope still claims them. The result is read
// before the scope's destructor puts the outer flag back.
bool withXErrorsCaught(Display* display, const std::function<void()>& work) {
    installErrorHandler();
    CaughtScope scope(display);
    work();
    XSync(display, False);
    return !caughtError;
}

// Returns the handler replaced, so a caller can put it back later; passing null goes back to the
// previous process-wide handler.
UncaughtXErrorHandler setUncaughtXErrorHandler(UncaughtXErrorHandler handler) {
    installErrorHandler();
    return uncaughtHandler.exchange(handler, std::memory_order_acq_rel);
}

// The caller owns the connection returned. An unset or empty DISPLAY gives null at once, while a
// display that does not answer is tried again up to 40 times, 50 ms apart, so failure takes about
// two seconds or more.
Display* openDisplayWithWindowManagerAtoms() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return nullptr;
    Display* display = XOpenDisplay(nullptr);
    for (int attempt = 0; display == nullptr && attempt < 40; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        display = XOpenDisplay(nullptr);
    }
    if (display == nullptr)
        return nullptr;
    // False for the last argument of XInternAtom means the atom is created if it does not exist
    // yet.
    for (const char* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "KWM_WIN_DECORATION",
          "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS", "_NET_WM_ALLOWED_ACTIONS",
          "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
          "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WORKAREA", "_WIN_HINTS"})
        XInternAtom(display, name, False);
    XSync(display, False);
    return display;
}

std::string describeXError(const XErrorInfo& error) {
    char text[160] = "";
    char request[160] = "";
    // Both texts need a connection to look them up. Without one they stay empty and numbers stand
    // in: error 3 on request 4 for resource 42 reads "X error 3 on request 4, minor 0,
    // resource/atom 0x2a".
    if (error.display != nullptr) {
        XGetErrorText(error.display, error.errorCode, text, sizeof(text));
        const std::string code = std::to_string(error.requestCode);
        XGetErrorDatabaseText(error.display, "XRequest", code.c_str(), "", request, sizeof(request));
    }
    char hex[32] = "";
    std::snprintf(hex, sizeof(hex), "0x%lx", error.resourceId);
    std::string out = *text != '\0' ? std::string(text) : "X error " + std::to_string(error.errorCode);
    out += " on request " + std::to_string(error.requestCode);
    if (*request != '\0')
        out += " (" + std::string(request) + ")";
    out += ", minor " + std::to_string(error.minorCode) + ", resource/atom " + hex;
    return out;
}

// Packs the channels as 0xRRGGBB with the top byte 0, so a caller that needs alpha has to add it.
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
    // Gives direct children only. The list belongs to Xlib's allocator, so it is copied and then
    // freed with XFree; a window without children yields a null list. On failure the result stays
    // empty.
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

// Writes `width` and `height` only on success. Both the caught error and the call's own status
// must be good, since `attributes` is otherwise not filled in.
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

// These sizes come with the connection's setup data, so no request is sent that could fail and
// nothing needs catching.
bool xScreenSize(int& width, int& height) {
    DisplayPtr display = openDisplay();
    if (display == nullptr)
        return false;
    width = DisplayWidth(display.get(), DefaultScreen(display.get()));
    height = DisplayHeight(display.get(), DefaultScreen(display.get()));
    return true;
}

} // namespace zorv::testhost
