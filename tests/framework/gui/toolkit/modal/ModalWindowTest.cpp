// Real pop-up menus and file dialogs of the JUCE driver (Xvfb in CI; skipped without a
// display): they run in a nested JUCE loop (the test programs allow modal loops) and return only
// when closed. A menu dismissed with Escape answers none; a cancelled dialog answers no file.
// These tests run alone (RUN_SERIAL): JUCE closes a menu as soon as another program's window
// takes the focus, and a modal window must not disturb other window tests.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "framework/gui/toolkit/CNewFileSelector.h"
#include "framework/gui/toolkit/COptionMenu.h"
#include "tests/framework/gui/toolkit/TestPlugin.h"
#include "tests/framework/gui/toolkit/WindowTestSupport.h"

namespace {

using namespace zorv::gui;
using zorv::test::WindowEditor;
namespace x11 = zorv::test::x11;

class ModalWindow : public zorv::test::FrameWindow {};

// Sends Escape to every window on the desktop but the frame's (a menu or dialog that the code
// under test has open by then), every 300 ms for 10 s, and stops when the test drops it (when
// the menu or dialog has closed). It keeps sending after the first: an Escape that reaches a
// window before it takes keys is lost, and the menu would then wait for ever. One timer owned by
// the sender, so nothing is left queued when the test ends.
class EscapeSender : private juce::Timer {
public:
    explicit EscapeSender(juce::Component* frame) : frameWindow(frame) { startTimer(kPeriodMs); }
    ~EscapeSender() override { stopTimer(); }
    int escapes = 0;

private:
    static constexpr int kPeriodMs = 300;
    static constexpr int kTicks = 10000 / kPeriodMs;

    void timerCallback() override {
        if (++ticks >= kTicks)
            stopTimer();
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i) {
            auto* window = desktop.getComponent(i);
            if (window != frameWindow && window->isShowing() && window->getPeer() != nullptr) {
                x11::sendKey(reinterpret_cast<unsigned long>(window->getWindowHandle()), 0xff1b, 0);
                ++escapes;
            }
        }
    }

    juce::Component* frameWindow;
    int ticks = 0;
};

std::unique_ptr<EscapeSender> pressEscapeLater(juce::Component* frameWindow) {
    return std::make_unique<EscapeSender>(frameWindow);
}

// The JUCE driver runs a real pop-up menu in a nested JUCE loop (the test program allows modal
// loops) and returns only when it closes: Escape dismisses it and the choice is none.
TEST_F(ModalWindow, ARealMenuDismissedWithEscapeAnswersNone) {
    zorv::test::EditedPlugin plugin;
    auto* editor = new WindowEditor(&plugin);
    ASSERT_TRUE(editor->open(reinterpret_cast<void*>(hostWindow.window)));
    pump();
    CFrame* frame = editor->getFrame();
    auto* frameWindow = frame->getWindowComponent();
    auto menu = makeOwned<COptionMenu>();
    menu->addEntry("first");
    menu->addEntry("second");
    // Other programs' windows on a shared display can take the focus and close the menu before
    // the Escape arrives; such a run proves nothing and is tried again.
    int escapes = 0;
    for (int attempt = 0; attempt < 3 && escapes == 0; ++attempt) {
        const auto sender = pressEscapeLater(frameWindow);
        EXPECT_FALSE(menu->popup(frame, CPoint(20, 20)));
        escapes = sender->escapes;
    }
    EXPECT_GT(escapes, 0) << "the menu never stayed open";
    int32_t index = 0;
    EXPECT_EQ(menu->getLastItemMenu(index), nullptr);
    editor->close();
}

// The JUCE driver's file dialog runs to its end as well: cancelled with Escape, no file.
TEST_F(ModalWindow, ARealFileDialogCancelledAnswersNoFile) {
    zorv::test::EditedPlugin plugin;
    auto* editor = new WindowEditor(&plugin);
    ASSERT_TRUE(editor->open(reinterpret_cast<void*>(hostWindow.window)));
    pump();
    SharedPointer<CNewFileSelector> selector(CNewFileSelector::create(editor->getFrame(), CNewFileSelector::kSelectFile),
                                             true);
    selector->setTitle("Open");
    selector->addFileExtension(CFileExtension("Presets", "json"));
    const auto sender = pressEscapeLater(editor->getFrame()->getWindowComponent());
    EXPECT_FALSE(selector->runModal());
    EXPECT_GT(sender->escapes, 0) << "the dialog never showed";
    EXPECT_EQ(selector->getNumSelectedFiles(), 0u);
    editor->close();
}

} // namespace
