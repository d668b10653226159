/*
 * Gives window tests a real parent window and an editor to open in it. The fixture makes the host
 * window before a test and destroys it afterwards; the test creates the editor, opens it with that
 * window's handle, and calls pump so that JUCE can deliver the window's events. What arrives ends
 * up in the editor's log. X errors are counted before and after, so a test also fails if its
 * window handling upset the X server.
 */
#pragma once
// The editor of the window tests (a frame with one view that records mouse events and keys,
// opened in the host's window) and the fixture that gives it a host window on the X display;
// tests skip without a display.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <string>

#include "framework/gui/toolkit/vst/AEffGUIEditor.h"
#include "tests/framework/gui/toolkit/ViewTestSupport.h"
#include "tests/shell/X11TestWindow.h"

namespace zorv::test {

using zorv::gui::CFrame;
using zorv::gui::CRect;
using zorv::gui::CView;

class WindowEditor : public AEffGUIEditor {
public:
    explicit WindowEditor(AudioEffect* effect) : AEffGUIEditor(effect) {
        rect.right = 300;
        rect.bottom = 200;
    }
    bool open(void* window) override {
        AEffGUIEditor::open(window);
        frame = new CFrame(CRect(0, 0, rect.right, rect.bottom), this);
        view = new KeyView(log);
        frame->addView(view);
        // Key presses go to the focus view, so without this line the log would hold no keys.
        frame->setFocusView(view);
        return frame->open(window);
    }

    struct KeyView : zorv::test::RecordingView {
        // The base class keeps its log private, so the view holds its own reference to the same
        // one.
        explicit KeyView(zorv::test::EventLog& log) : Recording<CView>("V", CRect(0, 0, 300, 200), log), log(log) {}
        int32_t onKeyDown(VstKeyCode& key) override {
            // Logs all three parts of the key, without the view's name: 'a' with no modifier gives
            // "key 97/0/0".
            log.push_back("key " + std::to_string(key.character) + "/" + std::to_string(key.virt) + "/" +
                          std::to_string(key.modifier));
            return 1;
        }
        zorv::test::EventLog& log;
    };

    zorv::test::EventLog log;
    KeyView* view = nullptr;
};

class FrameWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (DISPLAY is not set; run under xvfb-run)";
        hostWindow = zorv::test::x11::createChild(zorv::test::x11::rootWindow(), 400, 300);
        if (hostWindow.window == 0)
            GTEST_SKIP() << "needs an X display (cannot open a window)";
        // Taken after the window exists, so errors from creating it are not charged to the test.
        errorsBefore = zorv::test::x11::unexpectedErrorCount();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a skip in SetUp, when there may be no window to
        // destroy.
        if (IsSkipped())
            return;
        // Lets pending messages run while the host window still exists, so errors they cause are
        // in the count.
        pump();
        zorv::test::x11::destroy(hostWindow);
        EXPECT_EQ(zorv::test::x11::unexpectedErrorCount(), errorsBefore) << "X errors";
    }
    static void pump(int milliseconds = 100) { juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds); }

    zorv::test::x11::ChildWindow hostWindow;
    int errorsBefore = 0;
};


} // namespace zorv::test
