#pragma once
// The test host's plain X11 access, without JUCE: X errors caught per call, the window-manager
// atoms a bare server lacks, a window's size and children, a pixel's colour. The window capture
// builds on it, and so do the window tests. Each call that takes no display opens a connection
// of its own (DISPLAY) and closes it again; X errors during a call (a window that went away
// meanwhile) make the call fail, never end the process.
//
// Threading: any thread; the calls share no state except the process-wide X error handler,
// which `withXErrorsCaught` replaces for its duration and then restores.
#include <cstdint>
#include <functional>
#include <vector>

typedef struct _XDisplay Display;

namespace zorv::testhost {

// Runs `work` with an X error handler that records errors, waits for the server's answers to
// the requests made on `display`, restores the previous handler; false when an error came back.
bool withXErrorsCaught(Display* display, const std::function<void()>& work);

// Opens a connection and creates the window-manager atoms that JUCE looks up only when they
// exist (on a bare server without them it sends requests naming atom 0, each an X error). The
// caller keeps the connection open for the life of the process: a server that resets when its
// last client leaves (Xvfb does by default) would forget the atoms. Null without a display.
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
