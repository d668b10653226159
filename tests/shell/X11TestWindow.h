#pragma once
// Plain X11 windows for the test instrument's editor and for checks on the window ids the
// editor window hands out. Each call opens its own display connection (none: the calls answer
// 0 / false). X errors during the calls are caught, never fatal.
#include <cstdint>
#include <vector>

namespace zorv::test::x11 {

struct ChildWindow {
    void* display = nullptr;
    unsigned long window = 0;
};

// True when `window` names an existing window on the display.
bool isWindow(unsigned long window);
// The parent of `window`; 0 when it has none or does not exist.
unsigned long parentOf(unsigned long window);
// Creates and maps a width x height child window of `parent` (window 0 when that failed).
ChildWindow createChild(unsigned long parent, int width, int height);
// Unmaps the window: it and the windows inside it show nowhere on the screen.
void unmap(const ChildWindow& child);
// A parent for an editor that a test opens but draws off-screen: an unmapped child of the root
// window, so the editor's frame gets a real window that shows nowhere (window 0 without a
// display). A made-up parent handle (the address of a variable) would have the toolkit create its
// window inside a window id that does not exist whenever there is a display: X errors, and a
// window whose every later request fails.
ChildWindow createHiddenParent();
// Destroys the window and closes its connection.
void destroy(ChildWindow& child);

// The parent an editor opened off-screen gets, for as long as this object lives: a hidden real
// window (`createHiddenParent`) when there is a display, else a placeholder handle that no
// window system reads.
class HiddenEditorParent {
public:
    HiddenEditorParent() : parent(createHiddenParent()) {}
    ~HiddenEditorParent() { destroy(parent); }
    HiddenEditorParent(const HiddenEditorParent&) = delete;
    HiddenEditorParent& operator=(const HiddenEditorParent&) = delete;
    // What the host passes with effEditOpen.
    void* handle() { return parent.window != 0 ? reinterpret_cast<void*>(parent.window) : &placeholder; }

private:
    ChildWindow parent;
    int placeholder = 0;
};

// Child windows made and destroyed one after another on one connection of their own, opened at
// the first window and closed with this object, as an effect's editor makes its windows through
// one connection: the server never hands out an id twice on a connection that stays open. (A
// connection per window gets the same client slot, and so the same window id, each time one
// closes and the next opens: a late request on a destroyed window would then reach its
// successor instead of failing.) Both calls wait until the server has handled them.
class WindowConnection {
public:
    WindowConnection() = default;
    ~WindowConnection();
    WindowConnection(const WindowConnection&) = delete;
    WindowConnection& operator=(const WindowConnection&) = delete;

    // A mapped width x height child window of `parent` (0 without a display or when that failed).
    unsigned long createChild(unsigned long parent, int width, int height);
    // Destroys a window made by `createChild` (0: nothing).
    void destroy(unsigned long window);

private:
    void* display = nullptr;
};

// The screen's root window (0 without a display).
unsigned long rootWindow();
// The window's size; false when it does not exist.
bool windowSize(unsigned long window, int& width, int& height);
// The direct children of `window`, bottom first (empty when it has none or does not exist).
std::vector<unsigned long> childrenOf(unsigned long window);
// Raises the top-level window that holds `window` above its siblings (tests of other programs
// share the display, and a window of theirs over this one makes what it shows undefined; the
// raise exposes the covered part, which the window's owner then repaints). False when the
// window does not exist.
bool raiseTopLevel(unsigned long window);
// The colour shown at (x, y) of the window as 0xRRGGBB, read back from the server; false when
// the window does not exist or the point is outside it.
bool pixelAt(unsigned long window, int x, int y, uint32_t& rgb);

// Sends a synthetic button press and release (button 1 left, 2 middle, 3 right) at (x, y) in
// the window, with the X modifier state `state` (1 shift, 4 control) held.
bool sendClick(unsigned long window, int x, int y, unsigned int button, unsigned int state);
// Sends a synthetic press and release of the key with the keysym `keysym` to the window.
bool sendKey(unsigned long window, unsigned long keysym, unsigned int state);

// Makes a bare X server (Xvfb, no window manager) behave for JUCE's windows: creates the
// window-manager atoms JUCE looks up only when they exist (it would otherwise send requests with
// atom 0: BadAtom), and has every X error that no call of these helpers catches fail the running
// test, naming the error, the request and the resource or atom, and counted, instead of ending
// the process (testhost::setUncaughtXErrorHandler). Every test program that opens windows calls
// it (its test environment) before JUCE first connects to the display. The handler is installed
// also without a display; the atoms' connection stays open until the process ends. A connection
// the server closes (a virtual display resets when its last client leaves) ends the program
// with exit status 1 and a line naming the display and the running test, never with SIGPIPE
// (ignored from here on).
void prepareDisplayForJuce();
// X errors counted that way (from any thread).
int unexpectedErrorCount();

} // namespace zorv::test::x11
