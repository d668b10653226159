// The editor's frame in a real window (Xvfb in CI; skipped without a display): opening makes a
// child window of the frame's size inside the host's window, setSize resizes it, closing removes
// it, and JUCE's mouse and key events reach the views with the toolkit's button bits and VST 2.4
// key codes, without X errors. The translation tables themselves are checked without a display.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "framework/core/vst/AudioEffectX.h"
#include "framework/gui/toolkit/vst/AEffGUIEditor.h"
#include "framework/gui/toolkit/COffscreenContext.h"
#include "framework/gui/toolkit/CNewFileSelector.h"
#include "framework/gui/toolkit/COptionMenu.h"
#include "framework/gui/toolkit/PlatformEvents.h"
#include "framework/gui/toolkit/VstVirtualKey.h"
#include "tests/framework/gui/toolkit/ViewTestSupport.h"
#include "tests/framework/gui/toolkit/WindowTestSupport.h"
#include "tests/shell/X11TestWindow.h"
#include "tests/framework/gui/toolkit/TestPlugin.h"
#include "tests/support/gui/GoldenImage.h"
#include "tests/support/FakeVstHost.h"

namespace {

using namespace zorv::gui;
using zorv::test::FrameWindow;
using zorv::test::WindowEditor;
namespace x11 = zorv::test::x11;

// Each case sends JUCE modifier flags and a click count through buttonStateFrom and compares the
// whole mask, so a stray extra bit fails just as a missing one does.
TEST(PlatformEvents, JuceModifiersBecomeButtonBits) {
    using M = juce::ModifierKeys;
    struct Case {
        int juceFlags;
        int clicks;
        int32_t expected;
    };
    // The bits combine by or: left with shift is 2 | 0x10 = 0x12, and a second click turns 2 into
    // 0x402. With no button held the result is 0, although the click count is 1.
    const Case cases[] = {
        {M::leftButtonModifier, 1, kLButton},
        {M::middleButtonModifier, 1, kMButton},
        {M::rightButtonModifier, 1, kRButton},
        {M::leftButtonModifier | M::shiftModifier, 1, kLButton | kShift},
        {M::leftButtonModifier | M::ctrlModifier, 1, kLButton | kControl},
        {M::leftButtonModifier | M::altModifier, 1, kLButton | kAlt},
        {M::leftButtonModifier, 2, kLButton | kDoubleClick},
        {0, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(buttonStateFrom(M(c.juceFlags), c.clicks), c.expected) << c.juceFlags;
    // The table compares names with names, so the numbers behind them are pinned here.
    EXPECT_EQ(kLButton, 2);
    EXPECT_EQ(kMButton, 4);
    EXPECT_EQ(kRButton, 8);
    EXPECT_EQ(kButton4, 0x100);
    EXPECT_EQ(kButton5, 0x200);
    EXPECT_EQ(kShift, 0x10);
    EXPECT_EQ(kControl, 0x20);
    EXPECT_EQ(kDoubleClick, 0x400);
    // A JUCE wheel delta of 50/256, about 0.195, counts as one notch.
    EXPECT_FLOAT_EQ(wheelNotches(50.0f / 256.0f), 1.0f);
}

TEST(PlatformEvents, JuceKeysBecomeVstKeyCodes) {
    using K = juce::KeyPress;
    using M = juce::ModifierKeys;
    struct Case {
        K key;
        VstInt32 character;
        unsigned char virt;
        unsigned char modifier;
    };
    // A key that types nothing gives character 0, while space fills both the character and the
    // virtual code. Typed text keeps its case ('A'); Ctrl+C brings no text, so the character comes
    // from the key code 'C', in lower case.
    const Case cases[] = {
        {K(K::escapeKey), 0, VKEY_ESCAPE, 0},
        {K(K::returnKey), 0, VKEY_RETURN, 0},
        {K(K::backspaceKey), 0, VKEY_BACK, 0},
        {K(K::leftKey, M::shiftModifier, 0), 0, VKEY_LEFT, MODIFIER_SHIFT},
        {K(K::F5Key), 0, VKEY_F5, 0},
        {K(K::numberPad7), 0, VKEY_NUMPAD7, 0},
        {K(K::deleteKey), 0, VKEY_DELETE, 0},
        {K(K::spaceKey, 0, ' '), ' ', VKEY_SPACE, 0},
        {K('a', 0, 'a'), 'a', 0, 0},
        {K('A', M::shiftModifier, 'A'), 'A', 0, MODIFIER_SHIFT},
        {K('C', M::ctrlModifier, 0), 'c', 0, MODIFIER_CONTROL},
        {K('x', M::altModifier, 'x'), 'x', 0, MODIFIER_ALTERNATE},
    };
    for (const auto& c : cases) {
        VstKeyCode code{};
        // ASSERT leaves the whole test at the first key without a translation, so the later cases
        // don't run then; the EXPECT checks below let the loop go on.
        ASSERT_TRUE(vstKeyCodeFrom(c.key, code)) << c.key.getTextDescription();
        EXPECT_EQ(code.character, c.character) << c.key.getTextDescription();
        EXPECT_EQ(code.virt, c.virt) << c.key.getTextDescription();
        EXPECT_EQ(code.modifier, c.modifier) << c.key.getTextDescription();
    }
}

TEST_F(FrameWindow, OpensAChildWindowThatFollowsTheFrameAndGoesAtClose) {
    zorv::test::FakeVstHost host;
    zorv::test::EditedPlugin plugin;
    // There is no matching delete here because the plug-in deletes its editor.
    auto* editor = new WindowEditor(&plugin);
    void* parent = reinterpret_cast<void*>(hostWindow.window);
    ASSERT_TRUE(editor->open(parent));
    pump();
    // The X11 window id travels in a pointer, hence the cast. It is kept as a number so that the
    // server can still be asked about the window after the frame has closed.
    const auto frameWindow = reinterpret_cast<unsigned long>(editor->getFrame()->getPlatformWindow());
    ASSERT_NE(frameWindow, 0u);
    EXPECT_EQ(x11::parentOf(frameWindow), hostWindow.window);
    int w = 0, h = 0;
    ASSERT_TRUE(x11::windowSize(frameWindow, w, h));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);

    // The window shows what an off-screen rendering of the frame gives.
    CFrame* frame = editor->getFrame();
    frame->setBackgroundColor(CColor(30, 60, 90));
    auto* panel = new CViewContainer(CRect(20, 20, 120, 80));
    panel->setBackgroundColor(CColor(200, 180, 40));
    frame->addView(panel);
    pump();
    const juce::Image shown = frame->getWindowComponent()->createComponentSnapshot({0, 0, 300, 200});
    auto offscreen = COffscreenContext::create(frame, 300, 200);
    frame->render(offscreen.get(), CRect(0, 0, 300, 200));
    offscreen->endDraw();
    const auto difference = zorv::test::compareImages(shown, offscreen->getBitmap()->getImage());
    EXPECT_TRUE(zorv::test::withinTolerance(difference)) << difference.differingPixels << " pixels differ";
    // (50, 50) lies inside the panel's 20..120 by 20..80. Its exact colour proves the panel was
    // drawn; two equally blank pictures would also pass the comparison above.
    EXPECT_EQ(shown.getPixelAt(50, 50), juce::Colour(200, 180, 40));

    EXPECT_TRUE(editor->getFrame()->setSize(250, 150));
    // The new size may take several rounds of the message loop to show on the X server. The loop
    // pumps at most 20 times and stops early at width 250 or when the query fails; the checks
    // after it decide the result.
    for (int i = 0; i < 20 && x11::windowSize(frameWindow, w, h) && w != 250; ++i)
        pump();
    ASSERT_TRUE(x11::windowSize(frameWindow, w, h));
    EXPECT_EQ(w, 250);
    EXPECT_EQ(h, 150);

    editor->close();
    for (int i = 0; i < 20 && x11::isWindow(frameWindow); ++i)
        pump();
    EXPECT_FALSE(x11::isWindow(frameWindow));
}

TEST_F(FrameWindow, MouseAndKeyEventsArriveWithTheToolkitsCodes) {
    zorv::test::FakeVstHost host;
    zorv::test::EditedPlugin plugin;
    auto* editor = new WindowEditor(&plugin);
    ASSERT_TRUE(editor->open(reinterpret_cast<void*>(hostWindow.window)));
    pump();
    const auto frameWindow = reinterpret_cast<unsigned long>(editor->getFrame()->getPlatformWindow());
    // Messages are pumped after each sent event, so that it is handled before the next one goes
    // out and the log keeps the sending order.
    ASSERT_TRUE(x11::sendKey(frameWindow, 0xff1b /* Escape */, 0));
    pump();
    ASSERT_TRUE(x11::sendKey(frameWindow, 'q', 0));
    pump();
    ASSERT_TRUE(x11::sendClick(frameWindow, 40, 30, 1, 1 /* shift */));
    pump();
    ASSERT_TRUE(x11::sendClick(frameWindow, 40, 30, 3, 4 /* control */));
    pump();
    std::vector<std::string> seen;
    // rfind(text, 0) == 0 means "starts with". Entries of other kinds, such as hover, are dropped
    // because this test compares only presses, releases and keys.
    for (const auto& entry : editor->log)
        if (entry.rfind("V.down", 0) == 0 || entry.rfind("V.up", 0) == 0 || entry.rfind("key", 0) == 0)
            seen.push_back(entry);
    // Key entries read character/virtual code/modifier, so Escape is 0/6/0 and 'q' is 113/0/0. The
    // number after # is the button state: left with shift is 2 | 0x10 = 18, right with control is
    // 8 | 0x20 = 40.
    EXPECT_EQ(seen, (std::vector<std::string>{"key 0/6/0", "key 113/0/0", "V.down(40,30)#18", "V.up(40,30)",
                                              "V.down(40,30)#40", "V.up(40,30)"}));
    editor->close();
}

} // namespace
