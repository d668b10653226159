#pragma once
// A drag of files onto a window through the X server, as a desktop's file manager makes one:
// the XDND protocol (version 3) from a source window of a connection of its own. Enter (offering
// text/uri-list), position, the list handed over through the XdndSelection when the target asks
// for it, then the drop once the target has answered the position. The test's window system
// runs meanwhile through `pump`.
//
// Threading: the test's main thread (the one that pumps the target's events).
#include <functional>
#include <string>

namespace zorv::test::x11 {

struct XdndOutcome {
    bool accepted = false;      // the target's XdndStatus accepted the drop
    bool dataRequested = false; // the target asked for the list
    bool finished = false;      // the target sent XdndFinished
};

// Drags `uriList` ("file:///a/b\r\n…") onto `target` at (rootX, rootY) on the screen and drops it
// there; gives up after about `seconds`. All false without a display.
XdndOutcome dragUriListOnto(unsigned long target, int rootX, int rootY, const std::string& uriList,
                            const std::function<void()>& pump, double seconds = 5.0);

// The point (x, y) of `window` on the screen; false when the window does not exist.
bool rootPointOf(unsigned long window, int x, int y, int& rootX, int& rootY);

} // namespace zorv::test::x11
