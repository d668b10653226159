#pragma once
// The toolkit's one seam to what blocks, needs a display or keeps time: the clock and the
// repeating timers, the clipboard, the mouse cursor, pop-up menus, file dialogs and the size of
// the screen. Like the framework's alert hook it is
// process-wide: `setToolkitDriver` installs one (tests install a scripted driver that keeps its
// own clock and clipboard), null goes back to the JUCE driver (JuceToolkitDriver.h), which uses
// JUCE's message-thread timers, system clipboard and mouse cursors.
//
// Threading: main (editor) thread only; install a driver before any frame or timer exists.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/gui/toolkit/CRect.h"

namespace zorv::gui {

class CFrame;
class CNewFileSelector;
class COptionMenu;
class CVSTGUITimer;

enum CCursorType : int32_t {
    kCursorDefault = 0,
    kCursorWait,
    kCursorHSize,
    kCursorVSize,
    kCursorSizeAll,
    kCursorNESWSize,
    kCursorNWSESize,
    kCursorCopy,
    kCursorNotAllowed,
    kCursorHand,
};

// A question drawn on a frame by the editor (an alert with a choice of buttons), while
// `ToolkitDriver::runModalDialog` waits for its answer.
class ModalDialog {
public:
    virtual ~ModalDialog() = default;
    virtual const std::string& getTitle() const = 0;
    virtual const std::string& getMessage() const = 0;
    virtual const std::vector<std::string>& getButtons() const = 0;
    // The chosen button's index; -1 while none is chosen.
    virtual int32_t getAnswer() const = 0;
    // False once the dialog is no longer on screen (answered, or its frame closed).
    virtual bool isShown() const = 0;
    // Chooses button `index` as a click on it does.
    virtual void choose(int32_t index) = 0;
};

class ToolkitDriver {
public:
    virtual ~ToolkitDriver() = default;

    // Milliseconds of a monotonic clock.
    virtual uint64_t getMilliseconds() = 0;
    // Calls timer->fire() every `intervalMs` from now on until `stopTimer` (a second start
    // restarts it with the new interval).
    virtual void startTimer(CVSTGUITimer* timer, uint32_t intervalMs) = 0;
    virtual void stopTimer(CVSTGUITimer* timer) = 0;

    virtual std::string getClipboardText() = 0;
    virtual void setClipboardText(const std::string& text) = 0;

    // Shows `cursor` over the frame's window (the frame keeps what it was asked for).
    virtual void setCursor(CFrame* frame, CCursorType cursor) = 0;

    // Shows the menu at `where` (frame coordinates) and returns once it is closed: the index
    // path of the chosen entry from the menu down through its sub-menus, empty when dismissed.
    virtual std::vector<int32_t> popupMenu(COptionMenu& menu, CFrame* frame, const CPoint& where) = 0;
    // Runs the file dialog the selector describes and returns once it is closed: the chosen
    // paths, empty when cancelled.
    virtual std::vector<std::string> runFileSelector(const CNewFileSelector& selector) = 0;

    // The usable area of the screen the frame's window is on (the main screen for a frame
    // without a window, or none), in pixels; empty when no screen is known (no display, or
    // asked from another thread than the editor's).
    virtual CRect getScreenArea(CFrame* /*frame*/) { return {}; }

    // Returns once `dialog`, already drawn on the frame, is answered or gone: the JUCE driver
    // runs a nested loop of the platform's events meanwhile (the user clicks a button); a
    // scripted driver answers it itself. A driver without modal loops returns at once, which
    // leaves the dialog unanswered (the caller takes that as dismissed).
    virtual void runModalDialog(CFrame* frame, ModalDialog& dialog) {
        (void)frame;
        (void)dialog;
    }
};

// The driver in use (the JUCE driver unless another is installed).
ToolkitDriver& toolkitDriver();

// How many pop-up menus, file dialogs and modal questions have run so far (COptionMenu::popup,
// CNewFileSelector::runModal and whoever runs a modal dialog count each one as it starts). A menu or dialog opened from a press
// takes the rest of that press: its release (and any moves) go to the menu's own window, and the
// frame learns from this count that the view which opened it will never see them (CFrame.h).
uint64_t nestedSessionCount();
void countNestedSession();
// Installs a driver (not owned); null goes back to the JUCE driver.
void setToolkitDriver(ToolkitDriver* driver);

} // namespace zorv::gui
