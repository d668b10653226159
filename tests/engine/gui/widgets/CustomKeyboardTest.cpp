// The on-screen keyboard: its key range and layout (unstyled, bounded by the style, refitted by
// a resize), presses, latches and glides played on the engine, the engine's held notes shown
// with their script callbacks, and the pad look-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/widgets/CustomKeyboard.h"
#include "engine/gui/widgets/CustomMidiKey.h"
#include "tests/engine/gui/widgets/KeyboardFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::gui;
using Dvk::CustomKeyboard;
using Dvk::CustomMidiKey;

// Drives the keyboard without a window hit test: a note number becomes a mouse position through
// the key's own rectangle, and that point goes straight to the keyboard's mouse handlers. Tests
// make the keyboard from script as the global kb, keep the native pointer for keys and values, and
// compare `sent` with the messages they expect the engine to get.
class KeyboardWidget : public KeyboardFixture {
protected:
    // Keyboards of the classes named: white keys 10 x 40, black keys 6 x 24, two frames each;
    // `extra` adds style lines. Style records live for the process: every test styles classes
    // of its own.
    void styleKeys(const std::vector<std::string>& classes, const std::string& extra = "") {
        useStyle("");
        // Both bitmaps hold their two frames one above the other, so the heights are twice the key
        // heights: 80 is 2 x 40 and 48 is 2 x 24.
        const std::string white = writeBitmap("skin/white.png", 10, 80, CColor(250, 250, 250));
        const std::string black = writeBitmap("skin/black.png", 6, 48, CColor(10, 10, 10));
        std::string text = extra;
        for (const std::string& cls : classes)
            text += cls + ".whiteKey.backgroundBitmap=" + white + "\n" + cls + ".blackKey.backgroundBitmap=" + black + "\n";
        useStyle(text);
    }
    CustomKeyboard* addKeyboard(const std::string& cls) {
        // Each call binds the script global kb anew, so later script lines act on the keyboard
        // added last.
        js("var kb = new Keyboard('" + cls + "'); window.addView(kb);");
        auto* keyboard = native<CustomKeyboard>("kb");
        EXPECT_NE(keyboard, nullptr);
        return keyboard;
    }
    // The keyboard's point over the middle of a key, near its bottom for white keys (below the
    // black keys), near its top for black ones.
    static CPoint over(CustomKeyboard& keyboard, int note) {
        // The note must have a key in the current range, since the result of getKey is used
        // unchecked. Key rectangles are relative to the keyboard, so its top left corner is added
        // to reach the coordinates the mouse handlers take.
        const CRect r = keyboard.getKey(note)->getViewSize();
        const CPoint origin = keyboard.getViewSize().getTopLeft();
        const double y = Halvern::MidiKeyboardBase::isBlackNote(note) ? r.top + 2 : r.bottom - 2;
        return CPoint(origin.x + r.getCenter().x, origin.y + y);
    }
    static void press(CustomKeyboard& keyboard, int note, int32_t buttons = kLButton) {
        CPoint where = over(keyboard, note);
        keyboard.onMouseDown(where, buttons);
    }
    // A move with the left button down, which the keyboard takes as a continued press; it needs a
    // press before it to have a key to leave.
    static void glide(CustomKeyboard& keyboard, int note) {
        CPoint where = over(keyboard, note);
        keyboard.onMouseMoved(where, kLButton);
    }
    static void release(CustomKeyboard& keyboard, int note) {
        CPoint where = over(keyboard, note);
        keyboard.onMouseUp(where, kLButton);
    }
};

TEST_F(KeyboardWidget, UnstyledKeyboardSpans88KeysFromNote21WithTheFirstWhiteKeyAtMinusOne) {
    CustomKeyboard* keyboard = addKeyboard("Kb");
    ASSERT_EQ(keyboard->getKeys().size(), 88u);
    EXPECT_EQ(keyboard->getFirstNote(), 21);
    EXPECT_EQ(keyboard->getKeys().front()->getTag(), 21);
    // 88 keys from note 21 end at 21 + 88 - 1 = 108.
    EXPECT_EQ(keyboard->getKeys().back()->getTag(), 108);
    EXPECT_EQ(keyboard->getKey(21)->getViewSize().left, -1);
    EXPECT_EQ(dynamic_cast<CustomMidiKey*>(keyboard->getKey(21))->getName(), "Kb.whiteKey");
    EXPECT_EQ(dynamic_cast<CustomMidiKey*>(keyboard->getKey(22))->getName(), "Kb.blackKey");
}

TEST_F(KeyboardWidget, StyledRangeStaysWithinNotes0To127) {
    struct Case {
        const char* style;
        int first;
        int count;
    };
    // The range is cut at both ends. From note 120 only 120 to 127 fit, which is 8 keys; a first
    // note of 300 is pulled down to 127 and leaves one key of the four asked for; a negative count
    // gives no keys but keeps the first note.
    const Case cases[] = {
        {"R0.firstNote=120\n", 120, 8},                // 88 keys would reach note 207
        {"R1.firstNote=-5\nR1.numKeys=10\n", 0, 10},  // no negative notes
        {"R2.firstNote=300\nR2.numKeys=4\n", 127, 1},
        {"R3.firstNote=48\nR3.numKeys=-3\n", 48, 0},
        {"R4.firstNote=36\nR4.numKeys=25\n", 36, 25},
    };
    std::string all;
    for (const Case& c : cases)
        all += c.style;
    styleKeys({"R0", "R1", "R2", "R3", "R4"}, all);
    for (const Case& c : cases) {
        // The first two characters of the style text are the class name, so a new row needs a
        // class name of exactly two characters.
        CustomKeyboard* keyboard = addKeyboard(std::string(c.style, 2));
        EXPECT_EQ(keyboard->getFirstNote(), c.first) << c.style;
        EXPECT_EQ(static_cast<int>(keyboard->getKeys().size()), c.count) << c.style;
        for (const CControl* key : keyboard->getKeys())
            EXPECT_LE(key->getTag(), 127) << c.style;
        js("window.removeView(kb);");
    }
}

TEST_F(KeyboardWidget, ResizingToFourteenKeyWidthsRefitsTo23KeysEndingOnNote84) {
    styleKeys({"Rs"}, "Rs.firstNote=48\nRs.numKeys=13\n");
    CustomKeyboard* keyboard = addKeyboard("Rs");
    ASSERT_EQ(keyboard->getKeys().size(), 13u);
    // Notes 48 to 60 hold the white keys 48, 50, 52, 53, 55, 57, 59 and 60. Eight widths of 10
    // starting at x -1 end at 79.
    EXPECT_EQ(keyboard->getViewSize().getWidth(), 79);  // 8 white keys from x -1
    // 140 pixels are 14 white keys. Notes 62 to 84 hold 14 white and 9 black keys, which gives the
    // 23 keys expected below; the range is refitted, so the styled first note 48 and count 13 no
    // longer hold.
    keyboard->setViewSize(CRect(0, 0, 140, 40));
    ASSERT_EQ(keyboard->getKeys().size(), 23u);
    EXPECT_EQ(keyboard->getFirstNote(), 62);
    EXPECT_EQ(keyboard->getKeys().back()->getTag(), 84);
}

TEST_F(KeyboardWidget, APressPlaysTheNoteOnTheEngineAndTheReleaseSendsVelocityZero) {
    styleKeys({"Pl"}, "Pl.firstNote=60\nPl.numKeys=13\n");
    CustomKeyboard* keyboard = addKeyboard("Pl");
    press(*keyboard, 69);
    EXPECT_EQ(keyboard->getKey(69)->getValue(), 1.0f) << "the key shows down at once";
    EXPECT_EQ(sent, (std::vector<std::string>{"note 69 100 255 host"}));
    // The description has no MIDI output: the engine still plays the note.
    const std::vector<float> signal = renderBlocks(48);
    // Note 69 is A4, 440 Hz; the pitch may be off by one cent, a hundredth of a semitone.
    EXPECT_NEAR(centsFrom(signal, 440.0), 0.0, 1.0);

    release(*keyboard, 69);
    EXPECT_EQ(keyboard->getKey(69)->getValue(), 0.0f);
    EXPECT_EQ(sent.back(), "note 69 0 255 host");
    // One more block runs before the engine's key state is read, so that the release has been
    // processed by then.
    renderBlocks(1);
    EXPECT_FALSE(engine->getKeyboardState()->isKeyDown(69));
}

TEST_F(KeyboardWidget, ShiftLatchesAKeyUntilAPlainPressAndRelease) {
    styleKeys({"Sh"}, "Sh.firstNote=60\nSh.numKeys=13\n");
    CustomKeyboard* keyboard = addKeyboard("Sh");
    // With shift the release that follows is swallowed: the key stays down and the note-on remains
    // the only message sent.
    press(*keyboard, 64, kLButton | kShift);
    release(*keyboard, 64);
    EXPECT_EQ(keyboard->getKey(64)->getValue(), 1.0f);
    EXPECT_EQ(sent, (std::vector<std::string>{"note 64 100 255 host"}));
    // The plain pair ends the latch. Only the last message is compared, so the test leaves open
    // whether this press sends a second note-on.
    press(*keyboard, 64);
    release(*keyboard, 64);
    EXPECT_EQ(keyboard->getKey(64)->getValue(), 0.0f);
    EXPECT_EQ(sent.back(), "note 64 0 255 host");
}

TEST_F(KeyboardWidget, AGlidePlaysEachKeyInTurnAndOtherButtonsPlayNothing) {
    styleKeys({"Gl"}, "Gl.firstNote=60\nGl.numKeys=13\n");
    CustomKeyboard* keyboard = addKeyboard("Gl");
    press(*keyboard, 60);
    // Moving onto another key ends the old note before the new one starts, so the list reads 60
    // off, then 61 on. The final release has only note 62 left to end.
    glide(*keyboard, 61);
    glide(*keyboard, 62);
    release(*keyboard, 62);
    EXPECT_EQ(sent, (std::vector<std::string>{"note 60 100 255 host", "note 60 0 255 host", "note 61 100 255 host",
                                              "note 61 0 255 host", "note 62 100 255 host", "note 62 0 255 host"}));
    sent.clear();
    // Neither the right button alone nor left and right together count as a press. Shift is a
    // modifier and not a second button, which is why the latch works with it.
    press(*keyboard, 60, kRButton);
    press(*keyboard, 60, kLButton | kRButton);
    EXPECT_TRUE(sent.empty());
}

TEST_F(KeyboardWidget, EngineStateLightsKeysAndNotifiesEveryHeldNoteAgain) {
    styleKeys({"St"}, "St.firstNote=60\nSt.numKeys=13\n");
    CustomKeyboard* keyboard = addKeyboard("St");
    js("var log = []; kb.whenNoteOn = function (n) { log.push('on' + n); };"
       "kb.whenNoteOff = function (n) { log.push('off' + n); };");
    // notifyNotes is still off here: the key lights up, but the script callbacks are not called.
    showHeld({{62, 90}});
    EXPECT_EQ(js("log.join()"), "") << "quiet until notifyNotes";
    EXPECT_EQ(keyboard->getKey(62)->getValue(), 1.0f);
    js("kb.notifyNotes = true; log = [];");
    // Note 62 was already held and is still reported, because each state shown calls whenNoteOn
    // for all held notes that have a key, not just for new ones.
    showHeld({{62, 90}, {65, 80}, {20, 100}});  // 20 has no key
    EXPECT_EQ(js("log.join()"), "on62,on65");
    js("log = [];");
    // 62 has gone and gets its off call, while 65 is still held and gets another on call.
    showHeld({{65, 80}});
    EXPECT_EQ(js("log.join()"), "off62,on65");
    EXPECT_EQ(keyboard->getKey(62)->getValue(), 0.0f);
    // The switch stays on after a state has been shown; it is not used up by one notification.
    EXPECT_EQ(js("kb.notifyNotes"), "true");
    EXPECT_TRUE(sent.empty()) << "showing a state plays nothing";
}

// A callback that removes the keyboard: the state being shown is shown to the end on the
// keyboard, which then goes with its subscription.
TEST_F(KeyboardWidget, ACallbackThatRemovesTheKeyboardEndsItsSubscription) {
    styleKeys({"Ds"}, "Ds.firstNote=60\nDs.numKeys=13\n");
    addKeyboard("Ds");
    js("kb.notifyNotes = true; var calls = 0;"
       "kb.whenNoteOn = function () { calls++; if (calls == 1) window.removeView(kb); };");
    // The callback for note 60 removes the keyboard, yet note 61 of the same state still calls
    // back, hence 2. The keyboard has to outlive the loop that is calling its script.
    showHeld({{60, 90}, {61, 90}});
    EXPECT_EQ(js("calls"), "2");
    // A subscription still in place would raise the count to 3.
    showHeld({{62, 90}});
    EXPECT_EQ(js("calls"), "2");
}

TEST_F(KeyboardWidget, FindPadByNoteAnswersTheLastPadThatClaimsTheNote) {
    addKeyboard("Fp");
    EXPECT_EQ(js("kb.findPadByNote(36)"), "") << "no pads";
    Halvern::ScopedCallbacksHolder pads;
    // The callbacks share one string by reference. Each writes only on a match, so for note 36
    // "kick" is overwritten by the later "snare", and for note 40 the name stays empty.
    pads.addCallback(hub->findPadByNote, [](char note, std::string& name) {
        if (note == 36)
            name = "kick";
    });
    pads.addCallback(hub->findPadByNote, [](char note, std::string& name) {
        if (note == 36 || note == 38)
            name = "snare";
    });
    EXPECT_EQ(js("kb.findPadByNote(36)"), "snare");
    EXPECT_EQ(js("kb.findPadByNote(38)"), "snare");
    EXPECT_EQ(js("kb.findPadByNote(40)"), "");
    // 36 + 256 is 292, or 0x124, whose low byte 0x24 is 36 again.
    EXPECT_EQ(js("kb.findPadByNote(36 + 256)"), "snare") << "the note is cut to its low 8 bits";
    // A string is refused with an error instead of being converted to a number.
    EXPECT_EQ(errorOf("kb.findPadByNote('a')"), "TypeError: Argument 0: expected int32_t, got string");
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
