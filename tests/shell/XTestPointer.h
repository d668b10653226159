#pragma once
// The X server's pointer and keyboard driven through the XTest extension: moves, button presses
// and keys are made by the server itself, so they reach whatever window lies under the pointer
// (or has the keyboard focus) exactly as a user's mouse and keys do (unlike events sent to one
// window). Each call opens its own display
// connection and returns once the server has taken the request; false without a display or
// without the extension.
namespace zorv::test::xtest {

// True when the display offers the XTest extension.
bool available();
// The screen position of point (x, y) of `window`; false when the window does not exist.
bool toScreen(unsigned long window, int x, int y, int& screenX, int& screenY);
// Moves the pointer to a screen position.
bool movePointerTo(int screenX, int screenY);
// Presses (down true) or releases a pointer button (1 left) where the pointer is.
bool setButton(unsigned int button, bool down);
// Moves the pointer to the screen's bottom right corner, off any window placed at the top left.
bool parkPointer();

// The X key symbol of the Escape key.
constexpr unsigned long kEscape = 0xff1b;
// Presses and releases the key of the X key symbol `keysym` (the window with the keyboard
// focus gets it).
bool typeKey(unsigned long keysym);

} // namespace zorv::test::xtest
