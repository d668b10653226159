#pragma once
// Reads windows back from the X server: the pixels a window shows (and, from XWindows.h, its
// size and children). Each call opens a display connection of its own (DISPLAY) and closes it
// again; X errors during a call (a window that went away meanwhile) make the call fail, never
// end the process.
//
// Threading: any thread; the calls share no state except the process-wide X error handler
// (XWindows.h), which they never replace.
#include <juce_graphics/juce_graphics.h>

#include "tools/testhost/XWindows.h"

namespace zorv::testhost {

// Makes a bare X server (Xvfb, no window manager) ready for JUCE's windows: creates the
// window-manager atoms JUCE looks up only when they exist (it would otherwise send requests
// naming atom 0, each an X error), and has the X errors no call catches ignored
// (setUncaughtXErrorHandler; Xlib's own handler ends the process, and a JUCE that is not a
// stand-alone application installs none). Errors are expected: a plug-in destroys its windows when its view closes, and the
// host's embedding may still address them for a moment. Call before JUCE first connects to the
// display. The connection stays open until the process ends, so a server that resets when its
// last client leaves keeps the atoms. Does nothing without a display.
void prepareXDisplayForWindows();

// What `window` shows now, including the windows inside it, as an opaque RGB image of the
// window's size; an invalid image when the window does not exist or cannot be read. Parts of
// the window that lie outside the screen or under other windows are not the window's own.
juce::Image captureWindow(unsigned long window);

} // namespace zorv::testhost
