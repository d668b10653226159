#pragma once
// The toolkit's driver on JUCE: juce::Time for the clock, one juce::Timer per running toolkit
// timer on the message thread, juce::SystemClipboard, and JUCE mouse cursors on the frame's
// window. Menus and file dialogs run as JUCE's modal pop-up menu and file chooser, which need
// JUCE's modal loops (JUCE_MODAL_LOOPS_PERMITTED); where JUCE is built without them the menu
// answers dismissed and the dialog cancelled. The screen is JUCE's display of the frame's window
// (the main display without one): its user area, without the desktop's panels.
//
// Threading: JUCE's message thread.

#include <map>
#include <memory>

#include "framework/gui/toolkit/ToolkitDriver.h"

namespace zorv::gui {

class JuceToolkitDriver final : public ToolkitDriver {
public:
    JuceToolkitDriver();
    ~JuceToolkitDriver() override;

    uint64_t getMilliseconds() override;
    void startTimer(CVSTGUITimer* timer, uint32_t intervalMs) override;
    void stopTimer(CVSTGUITimer* timer) override;
    std::string getClipboardText() override;
    void setClipboardText(const std::string& text) override;
    void setCursor(CFrame* frame, CCursorType cursor) override;
    std::vector<int32_t> popupMenu(COptionMenu& menu, CFrame* frame, const CPoint& where) override;
    std::vector<std::string> runFileSelector(const CNewFileSelector& selector) override;
    CRect getScreenArea(CFrame* frame) override;
    void runModalDialog(CFrame* frame, ModalDialog& dialog) override;

private:
    class Ticker;
    std::map<CVSTGUITimer*, std::unique_ptr<Ticker>> tickers;
};

} // namespace zorv::gui
