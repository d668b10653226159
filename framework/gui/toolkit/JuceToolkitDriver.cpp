/*
 * Serves the toolkit's platform needs through JUCE: time, timers, clipboard, screen area, cursor,
 * menus, dialogs and file choosers. Callers go through `toolkitDriver`, which answers the
 * installed driver or else one shared JUCE driver. Menus, dialogs and choosers block in a nested
 * message loop; in a build without modal loops they return at once, with an empty answer where
 * there is one. Calls that concern a window find it through the frame.
 */
#include "framework/gui/toolkit/JuceToolkitDriver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/CNewFileSelector.h"
#include "framework/gui/toolkit/COptionMenu.h"
#include "framework/gui/toolkit/CVSTGUITimer.h"
#include "framework/gui/toolkit/JuceMenuBuilder.h"

namespace zorv::gui {

// Passes JUCE's timer ticks to one toolkit timer. It holds a plain reference, so `stopTimer` must
// be called before that timer is destroyed.
class JuceToolkitDriver::Ticker final : public juce::Timer {
public:
    explicit Ticker(CVSTGUITimer& timer) : timer(timer) {}
    // The timer's handler may call `stopTimer`, which deletes this ticker, so nothing here may
    // follow the call.
    void timerCallback() override { timer.fire(); }

private:
    CVSTGUITimer& timer;
};

namespace {

// Not owned: the installer keeps the driver alive until another one, or null, is installed.
ToolkitDriver* installed = nullptr;
// Only ever counts up; it tells how many sessions were counted, not how many are open.
uint64_t nestedSessions = 0;

juce::MouseCursor juceCursor(CCursorType cursor) {
    switch (cursor) {
    case kCursorWait: return juce::MouseCursor::WaitCursor;
    case kCursorHSize: return juce::MouseCursor::LeftRightResizeCursor;
    case kCursorVSize: return juce::MouseCursor::UpDownResizeCursor;
    case kCursorSizeAll: return juce::MouseCursor::UpDownLeftRightResizeCursor;
    case kCursorNESWSize: return juce::MouseCursor::TopRightCornerResizeCursor;
    case kCursorNWSESize: return juce::MouseCursor::TopLeftCornerResizeCursor;
    case kCursorCopy: return juce::MouseCursor::CopyingCursor;
    case kCursorNotAllowed: return juce::MouseCursor::NoCursor;
    case kCursorHand: return juce::MouseCursor::PointingHandCursor;
    // Shares the normal cursor with values the switch does not list.
    case kCursorDefault: break;
    }
    return juce::MouseCursor::NormalCursor;
}

} // namespace

ToolkitDriver& toolkitDriver() {
    // Built on the first call, even when another driver is installed, and kept until the process
    // ends.
    static JuceToolkitDriver juceDriver;
    return installed != nullptr ? *installed : juceDriver;
}

void setToolkitDriver(ToolkitDriver* driver) {
    // Null brings the JUCE driver back.
    installed = driver;
}

uint64_t nestedSessionCount() {
    return nestedSessions;
}

void countNestedSession() {
    ++nestedSessions;
}

JuceToolkitDriver::JuceToolkitDriver() = default;
JuceToolkitDriver::~JuceToolkitDriver() = default;

uint64_t JuceToolkitDriver::getMilliseconds() {
    // The counter has fractions, which the cast drops: 1234.9 becomes 1234. It is meant for
    // measuring spans and is no time of day.
    return static_cast<uint64_t>(juce::Time::getMillisecondCounterHiRes());
}

void JuceToolkitDriver::startTimer(CVSTGUITimer* timer, uint32_t intervalMs) {
    // The look-up adds an empty slot for a timer not seen before. One already running keeps its
    // ticker and restarts with the new interval.
    auto& ticker = tickers[timer];
    if (ticker == nullptr)
        ticker = std::make_unique<Ticker>(*timer);
    ticker->startTimer(static_cast<int>(intervalMs));
}

void JuceToolkitDriver::stopTimer(CVSTGUITimer* timer) {
    // Destroying the ticker stops it; a timer that was never started is simply not found.
    tickers.erase(timer);
}

std::string JuceToolkitDriver::getClipboardText() {
    return juce::SystemClipboard::getTextFromClipboard().toStdString();
}

void JuceToolkitDriver::setClipboardText(const std::string& text) {
    juce::SystemClipboard::copyTextToClipboard(juce::String::fromUTF8(text.c_str()));
}

CRect JuceToolkitDriver::getScreenArea(CFrame* frame) {
    // Without a message loop there is no desktop to ask (a headless process); the desktop is asked
    // on the message thread only (hosts may create the editor with the plug-in on a loader
    // thread: the editor then fits its scale when it opens).
    const juce::MessageManager* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || !messages->isThisTheMessageThread())
        return {};
    const juce::Displays& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = nullptr;
    // Prefers the display the frame's window is on; a frame that is not open yet, or none, gets
    // the primary display.
    if (frame != nullptr)
        if (auto* component = frame->getWindowComponent(); component != nullptr && component->isOnDesktop())
            display = displays.getDisplayForRect(component->getScreenBounds());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr)
        return {};
    // The user area leaves out task bars and docks, so an editor fitted to it is not covered by
    // them.
    const juce::Rectangle<int> area = display->userArea;
    return CRect(area.getX(), area.getY(), area.getRight(), area.getBottom());
}

void JuceToolkitDriver::setCursor(CFrame* frame, CCursorType cursor) {
    if (frame != nullptr)
        if (auto* component = frame->getWindowComponent())
            component->setMouseCursor(juceCursor(cursor));
}

} // namespace zorv::gui

namespace zorv::gui {

std::vector<int32_t> JuceToolkitDriver::popupMenu(COptionMenu& menu, CFrame* frame, const CPoint& where) {
#if JUCE_MODAL_LOOPS_PERMITTED
    juce::PopupMenu::Options options;
    if (frame != nullptr && frame->getWindowComponent() != nullptr) {
        // JUCE closes a menu at once while none of the process's windows has the focus: the
        // frame's window takes it (a menu is opened from a press in it anyway).
        auto* window = frame->getWindowComponent();
        window->grabKeyboardFocus();
        // `where` is in the frame's coordinates while JUCE wants the screen's: a window at (300,
        // 200) and a point (40, 25) give a target at (340, 225), one pixel in size.
        const auto origin = window->getScreenPosition();
        options = options.withTargetScreenArea({origin.x + static_cast<int>(where.x), origin.y + static_cast<int>(where.y), 1, 1});
    }
    // The columns come from the column breaks of menus that set items per column.
    JuceMenu shown = buildJuceMenu(menu);
    // `showMenu` blocks until the menu closes. A dismissed menu answers 0, which `pathOf` turns
    // into an empty path.
    return shown.pathOf(shown.menu.showMenu(options));
#else
    return {};
#endif
}

// Returns once the dialog has an answer (0 or more), is no longer shown, or the application quits.
// The loop runs in slices of 20 ms, and both conditions are tested again between slices.
void JuceToolkitDriver::runModalDialog(CFrame* frame, ModalDialog& dialog) {
#if JUCE_MODAL_LOOPS_PERMITTED
    if (frame != nullptr && frame->getWindowComponent() != nullptr)
        frame->getWindowComponent()->grabKeyboardFocus();
    // The dialog is a view of the frame: the frame's own events answer it.
    while (dialog.getAnswer() < 0 && dialog.isShown())
        if (!juce::MessageManager::getInstance()->runDispatchLoopUntil(20))
            break; // the message loop is quitting
#else
    (void)frame;
    (void)dialog;
#endif
}

std::vector<std::string> JuceToolkitDriver::runFileSelector(const CNewFileSelector& selector) {
#if JUCE_MODAL_LOOPS_PERMITTED
    juce::StringArray patterns;
    // The default extension goes first. Extensions "abc" and "xyz" end up as the filter
    // "*.abc;*.xyz".
    if (const auto* d = selector.getDefaultExtension())
        patterns.add("*." + juce::String::fromUTF8(d->getExtension().c_str()));
    for (const auto& e : selector.getExtensions())
        patterns.add("*." + juce::String::fromUTF8(e.getExtension().c_str()));
    juce::File start(juce::String::fromUTF8(selector.getInitialDirectory().c_str()));
    // The suggested name is added only to an existing folder; otherwise the chooser starts from
    // the initial path as it is.
    if (!selector.getDefaultSaveName().empty() && start.isDirectory())
        start = start.getChildFile(juce::String::fromUTF8(selector.getDefaultSaveName().c_str()));
    juce::FileChooser chooser(juce::String::fromUTF8(selector.getTitle().c_str()), start, patterns.joinIntoString(";"));
    std::vector<std::string> paths;
    bool chosen = false;
    switch (selector.getStyle()) {
    case CNewFileSelector::kSelectFile:
        chosen = selector.isMultipleSelection() ? chooser.browseForMultipleFilesToOpen() : chooser.browseForFileToOpen();
        break;
    // False turns off JUCE's own question about overwriting an existing file.
    case CNewFileSelector::kSelectSaveFile: chosen = chooser.browseForFileToSave(false); break;
    case CNewFileSelector::kSelectDirectory: chosen = chooser.browseForDirectory(); break;
    }
    // A cancelled chooser leaves the list empty, which is how callers recognise it.
    if (chosen)
        for (const auto& file : chooser.getResults())
            paths.push_back(file.getFullPathName().toStdString());
    return paths;
#else
    return {};
#endif
}

} // namespace zorv::gui
