// The text field in a frame without a window: typing through the frame's keys, the change
// notification, Return, Escape and a click elsewhere, looseFocus, and its look as a golden.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/gui/toolkit/COffscreenContext.h"
#include "framework/gui/toolkit/CTextEdit.h"
#include "framework/gui/toolkit/VstVirtualKey.h"
#include "tests/framework/gui/toolkit/GuiTestSupport.h"
#include "tests/framework/gui/toolkit/ViewTestSupport.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/gui/ScriptedToolkitDriver.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::gui;

// Keeps the open field's text after each edit step, so a test can check both the order and the
// number of changes. Listener sees only the control's text, which stays as it was until the edit
// ends.
struct Field : CTextEdit {
    using CTextEdit::CTextEdit;
    void platformTextDidChange() override { changes.push_back(getFieldText()); }
    std::vector<std::string> changes;
};

// The cast to CTextEdit holds because the fixture registers this listener with its field alone.
// One entry is kept per notification, so a repeated one would show up as an extra value.
struct Listener : CControlListener {
    std::vector<std::string> values;
    void valueChanged(CControl* c) override { values.push_back(static_cast<CTextEdit*>(c)->getText()); }
};

// Member order matters: `other` is initialised from `*frame` and `log`, so both must be declared
// before it, and `listener` before `field`. Members are destroyed in reverse, so the listener and
// the log outlive the frame that holds the views using them.
struct TextFixture {
    Listener listener;
    zorv::test::EventLog log;
    SharedPointer<CFrame> frame{new CFrame(CRect(0, 0, 200, 100), nullptr)};
    Field* field = new Field(CRect(10, 10, 110, 30), &listener, 0, "old");
    zorv::test::RecordingView* other = zorv::test::addTo<zorv::test::RecordingView>(*frame, "O", CRect(0, 50, 200, 100), log);
    TextFixture() {
        // `other` is already in the frame by now, added by its member initialiser. Giving the
        // field the focus is what opens it, so every test starts with an open field on "old".
        frame->addView(field);
        frame->setFocusView(field);
    }
    // Runs before any member is destroyed, so whatever closing sets off still finds the listener
    // and the log alive.
    ~TextFixture() { frame->close(); }
    // Sends the key to the frame, not to the field, so the focus decides who gets it. That lets a
    // test type after the field has closed and see that nothing arrives.
    void type(VstInt32 character, unsigned char virt = 0, unsigned char modifier = 0) {
        VstKeyCode key{character, virt, modifier};
        frame->onKeyDown(key);
    }
};

// A key of an editing script: a character, or a virtual key, with modifiers.
struct Key {
    VstInt32 character = 0;
    unsigned char virt = 0;
    unsigned char modifier = 0;
};
// Sets the character and leaves the virtual key 0; `vk` does the opposite. A shortcut is a
// character with a modifier, such as `ch('c', kCtrl)`.
constexpr Key ch(VstInt32 c, unsigned char modifier = 0) { return {c, 0, modifier}; }
constexpr Key vk(unsigned char v, unsigned char modifier = 0) { return {0, v, modifier}; }
constexpr unsigned char kShift = MODIFIER_SHIFT;
constexpr unsigned char kCtrl = MODIFIER_CONTROL;

TEST(TextEdit, TypingChangesTheTextAndTellsEachChange) {
    TextFixture f;
    ASSERT_TRUE(f.field->isFieldOpen());
    EXPECT_EQ(f.field->getFieldText(), "old");
    f.type(0, VKEY_BACK);
    f.type('a');
    // The key carries the code point; the field stores it as the two UTF-8 bytes c3 a9 expected
    // below.
    f.type(0xe9);  // é
    EXPECT_EQ(f.field->changes, (std::vector<std::string>{"ol", "ola", "ola\xc3\xa9"}));
    // One backspace takes away both bytes of the last character. Removing a single byte would
    // leave a broken sequence after "ola".
    f.type(0, VKEY_BACK);
    EXPECT_EQ(f.field->changes.back(), "ola");
    EXPECT_EQ(f.field->getText(), "old") << "the control's text waits for the end";
    f.field->setText("new");
    EXPECT_EQ(f.field->getFieldText(), "new") << "setText while open updates the field";
    f.type('!');
    EXPECT_EQ(f.field->getFieldText(), "new!");
}

// Caret, selection and the clipboard, as key scripts on a field that opens on "old" (the caret at
// its end): the text, the caret, the selection and the clipboard afterwards.
TEST(TextEdit, CaretSelectionAndClipboardEditing) {
    struct Case {
        const char* name;
        std::vector<Key> keys;
        std::string clipboardBefore;
        std::string text;
        // Without a selection, start and end both equal the caret.
        size_t caret, selectionStart, selectionEnd;
        std::string clipboardAfter;
    };
    // Traced for "shift extends, typing replaces": the caret starts at 3, two shifted lefts select
    // 1 to 3 ("ld"), and X replaces them, giving "oX" with the caret at 2.
    const std::vector<Case> cases = {
        {"insert at the caret", {vk(VKEY_LEFT), ch('x')}, "", "olxd", 3, 3, 3, ""},
        {"home and end", {vk(VKEY_HOME), ch('<'), vk(VKEY_END), ch('>')}, "", "<old>", 5, 5, 5, ""},
        {"delete after, backspace before", {vk(VKEY_HOME), vk(VKEY_DELETE), vk(VKEY_END), vk(VKEY_BACK)}, "", "l", 1, 1, 1, ""},
        {"nothing to delete at the ends", {vk(VKEY_DELETE), vk(VKEY_HOME), vk(VKEY_BACK)}, "", "old", 0, 0, 0, ""},
        {"shift extends, typing replaces", {vk(VKEY_LEFT, kShift), vk(VKEY_LEFT, kShift), ch('X')}, "", "oX", 2, 2, 2, ""},
        {"left collapses a selection to its start", {vk(VKEY_HOME, kShift), vk(VKEY_LEFT)}, "", "old", 0, 0, 0, ""},
        {"right collapses to its end", {vk(VKEY_HOME), vk(VKEY_RIGHT, kShift), vk(VKEY_RIGHT)}, "", "old", 1, 1, 1, ""},
        {"select all and copy", {ch('a', kCtrl), ch('c', kCtrl)}, "", "old", 3, 0, 3, "old"},
        {"cut a selection", {vk(VKEY_LEFT, kShift), ch('x', kCtrl)}, "", "ol", 2, 2, 2, "d"},
        {"copy without a selection keeps the clipboard", {ch('c', kCtrl)}, "keep", "old", 3, 3, 3, "keep"},
        {"paste its first line without control characters", {vk(VKEY_HOME), ch('v', kCtrl)}, "a\tb\nsecond", "abold", 2, 2, 2,
         "a\tb\nsecond"},
        {"paste over a selection", {ch('A', kCtrl), ch('V', kCtrl)}, "new", "new", 3, 3, 3, "new"},
        {"backspace removes a selection", {vk(VKEY_HOME, kShift), vk(VKEY_BACK)}, "", "", 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        // A new driver for each case keeps one case's clipboard out of the next. It is declared
        // before the fixture, so it also outlives the field that uses it.
        zorv::test::ScriptedToolkitDriver driver;
        driver.clipboard = c.clipboardBefore;
        TextFixture f;
        for (const Key& k : c.keys)
            f.type(k.character, k.virt, k.modifier);
        EXPECT_EQ(f.field->getFieldText(), c.text) << c.name;
        EXPECT_EQ(f.field->getCaret(), c.caret) << c.name;
        EXPECT_EQ(f.field->getSelectionStart(), c.selectionStart) << c.name;
        EXPECT_EQ(f.field->getSelectionEnd(), c.selectionEnd) << c.name;
        EXPECT_EQ(driver.clipboard, c.clipboardAfter) << c.name;
    }
}

// Positions stay on character boundaries: the caret steps over a two-byte character, and a
// selection asked for inside one is moved onto its start; each change is told once.
TEST(TextEdit, CaretStepsOverWholeCharacters) {
    TextFixture f;
    // The literal is split because a hex escape takes every hex digit that follows, so an unsplit
    // "b" would become part of it. Positions count bytes: 1 + 2 + 1 puts the caret at 4.
    f.field->setText("a\xc3\xa9" "b");
    EXPECT_EQ(f.field->getCaret(), 4u);
    // The first left goes from 4 to 3, over "b"; the second goes from 3 to 1, over both bytes of
    // the accented character.
    f.type(0, VKEY_LEFT);
    f.type(0, VKEY_LEFT);
    EXPECT_EQ(f.field->getCaret(), 1u);
    f.type(0, VKEY_DELETE);
    EXPECT_EQ(f.field->getFieldText(), "ab");
    f.field->setText("a\xc3\xa9" "b");
    // Position 2 lies between the two bytes, so the start moves back to 1. The selection then
    // covers bytes 1 to 4, and typing over it leaves "a-".
    f.field->setSelection(2, 4);
    EXPECT_EQ(f.field->getSelectionStart(), 1u);
    // Drops the earlier entries, so the count below shows that replacing a selection is one
    // change, not a removal followed by an insertion.
    f.field->changes.clear();
    f.type('-');
    EXPECT_EQ(f.field->getFieldText(), "a-");
    EXPECT_EQ(f.field->changes.size(), 1u);
}

// However the edit ends, the typed text is kept and the listener is told once. Escape is no
// exception: it leaves "oldx" and does not bring back "old". Only Return sets the return flag.
TEST(TextEdit, ReturnEscapeAndAClickElsewhereEndTheField) {
    struct Case {
        const char* name;
        std::function<void(TextFixture&)> end;
        bool returnFlag;
    };
    const Case cases[] = {
        {"Return", [](TextFixture& f) { f.type(0, VKEY_RETURN); }, true},
        {"Escape", [](TextFixture& f) { f.type(0, VKEY_ESCAPE); }, false},
        {"click elsewhere",
         [](TextFixture& f) {
             // Inside `other`, which starts at y 50, and below the field, which ends at y 30.
             CPoint p(20, 70);
             f.frame->onMouseDown(p, kLButton);
         },
         false},
        {"looseFocus", [](TextFixture& f) { f.frame->setFocusView(nullptr); }, false},
    };
    for (const auto& c : cases) {
        TextFixture f;
        f.type('x');
        c.end(f);
        EXPECT_FALSE(f.field->isFieldOpen()) << c.name;
        EXPECT_EQ(f.frame->getFocusView(), nullptr) << c.name;
        EXPECT_EQ(f.field->wasReturnPressed(), c.returnFlag) << c.name;
        EXPECT_EQ(f.field->getText(), "oldx") << c.name;
        EXPECT_EQ(f.listener.values, (std::vector<std::string>{"oldx"})) << c.name;
        f.type('y');
        EXPECT_EQ(f.field->getText(), "oldx") << c.name << ": a closed field takes no keys";
    }
}

TEST(TextEdit, ColoursFontAndAlignmentShow) {
    ASSERT_TRUE(zorv::test::registerDejaVuSans());
    SharedPointer<CFrame> frame(new CFrame(CRect(0, 0, 160, 84), nullptr));
    frame->setBackgroundColor(CColor(40, 40, 48));
    auto font = makeOwned<CFontDesc>("arial", 13.0);
    const CHoriTxtAlign aligns[] = {kLeftText, kCenterText, kRightText};
    const CColor backs[] = {CColor(250, 250, 240), CColor(30, 90, 160), CColor(255, 230, 120)};
    const CColor fonts[] = {kBlackCColor, kWhiteCColor, CColor(150, 20, 20)};
    for (int i = 0; i < 3; ++i) {
        // The fields are 20 high and 26 apart, at y 6 to 26, 32 to 52 and 58 to 78, which leaves a
        // margin of 6 in the 84 high frame. None gets the focus, so they are drawn closed.
        auto* field = new CTextEdit(CRect(8, 6 + 26.0 * i, 152, 26 + 26.0 * i), nullptr, 0, "Cutoff 1.2 kHz");
        field->setFont(font.get());
        field->setHoriAlign(aligns[i]);
        field->setBackColor(backs[i]);
        field->setFontColor(fonts[i]);
        // The middle field covers the case of no visible frame line.
        field->setFrameColor(i == 1 ? kTransparentCColor : CColor(120, 120, 120));
        frame->addView(field);
    }
    auto context = COffscreenContext::create(frame.get(), 160, 84);
    frame->render(context.get(), CRect(0, 0, 160, 84));
    // Drawing has to end before the bitmap is compared.
    context->endDraw();
    EXPECT_TRUE(zorv::test::goldens().matches(*context->getBitmap(), "text-edit"));
    frame->close();
}

TEST(TextEdit, AnOpenFieldShowsItsSelectionAndCaret) {
    ASSERT_TRUE(zorv::test::registerDejaVuSans());
    SharedPointer<CFrame> frame(new CFrame(CRect(0, 0, 160, 32), nullptr));
    frame->setBackgroundColor(CColor(40, 40, 48));
    auto font = makeOwned<CFontDesc>("arial", 13.0);
    auto* field = new CTextEdit(CRect(8, 6, 152, 26), nullptr, 0, "Cutoff 1.2 kHz");
    field->setFont(font.get());
    field->setHoriAlign(kLeftText);
    frame->addView(field);
    frame->setFocusView(field);
    // Set after the focus, because opening puts the caret at the end. "Cutoff " fills positions 0
    // to 6, so 7 to 10 covers the three characters, with the end excluded.
    field->setSelection(7, 10);  // "1.2", the caret after it
    auto context = COffscreenContext::create(frame.get(), 160, 32);
    frame->render(context.get(), CRect(0, 0, 160, 32));
    context->endDraw();
    EXPECT_TRUE(zorv::test::goldens().matches(*context->getBitmap(), "text-edit-open"));
    frame->close();
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
