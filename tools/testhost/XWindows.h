#pragma once
// The test host's plain X11 access, without JUCE: X errors caught per call, the window-manager
// atoms a bare server lacks, a window's size and children, a pixel's colour. The window capture
// builds on it, and so do the window tests. Each call that takes no display opens a connection
// of its own (DISPLAY) and closes it again; X errors during a call (a window that went away
// meanwhile) make the call fail, never end the process.
//
// X errors go to one process-wide handler, installed once (at the first call that needs it) and
// never replaced by these calls: an error on the connection of a `withXErrorsCaught` call that
// runs on the thread receiving it is that call's; every other error goes to the uncaught
// handler set below, else to the handler that was in place before (Xlib's own ends the process).
//
// Threading: any thread. A call's errors are kept per thread; the uncaught handler is read and
// swapped atomically, and may be called on any thread that reads an X connection.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace zorv::testhost {

// What an X error names: the error, the request that caused it, the resource it concerns (a
// window, pixmap, atom … as the error says) and the connection it came back on.
struct XErrorInfo {
    int errorCode = 0;
    int requestCode = 0;
    int minorCode = 0;
    unsigned long resourceId = 0;
    Display* display = nullptr;
};
using UncaughtXErrorHandler = void (*)(const XErrorInfo&);

// The error in words, as "BadAtom (invalid Atom parameter) on request 18 (X_ChangeProperty),
// minor 0, resource/atom 0x0". Safe inside an error handler (it makes no request).
std::string describeXError(const XErrorInfo& error);

// Runs `work`, waits for the server's answers to the requests made on `display` (which this
// thread alone uses meanwhile); false when an error came back for them. Calls may nest (each
// with its own display).
bool withXErrorsCaught(Display* display, const std::function<void()>& work);

// Sets the handler of the errors no `withXErrorsCaught` call takes (null: the handler in place
// before the process-wide one); returns the previous one.
UncaughtXErrorHandler setUncaughtXErrorHandler(UncaughtXErrorHandler handler);

// Opens a connection and creates the window-manager atoms that JUCE looks up only when they
// exist (on a bare server without them it sends requests naming atom 0, each an X error). The
// caller keeps the connection open for the life of the process: a server that resets when its
// last client leaves (Xvfb does by default) would forget the atoms. A connection made while
// such a reset is under way is closed by the server before it is set up (XOpenDisplay fails,
// and a later connection finds a server without the atoms): the opening is tried again for up
// to about two seconds. Null without a display.
Display* openDisplayWithWindowManagerAtoms();

// The colour of an X pixel value as 0xRRGGBB, from the visual's channel masks.
uint32_t rgbOfPixel(unsigned long pixel, unsigned long redMask, unsigned long greenMask, unsigned long blueMask);

// True when an X display can be opened.
bool hasXDisplay();

// The direct children of `window`, bottom first (empty when it has none or does not exist).
std::vector<unsigned long> childWindowsOf(unsigned long window);

// The window's size; false when it does not exist.
bool xWindowSize(unsigned long window, int& width, int& height);

// The screen's size; false without a display.
bool xScreenSize(int& width, int& height);

} // namespace zorv::testhost
