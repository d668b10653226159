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

namespace {

using namespace zorv::gui;

struct Field : CTextEdit {
    using CTextEdit::CTextEdit;
    void platformTextDidChange() override { changes.push_back(getFieldText()); }
    std::vector<std::string> changes;
};

struct Listener : CControlListener {
    std::vector<std::string> values;
    void valueChanged(CControl* c) override { values.push_back(static_cast<CTextEdit*>(c)->getText()); }
};

struct TextFixture {
    Listener listener;
    zorv::test::EventLog log;
    SharedPointer<CFrame> frame{new CFrame(CRect(0, 0, 200, 100), nullptr)};
    Field* field = new Field(CRect(10, 10, 110, 30), &listener, 0, "old");
    zorv::test::RecordingView* other = zorv::test::addTo<zorv::test::RecordingView>(*frame, "O", CRect(0, 50, 200, 100), log);
    TextFixture() {
        frame->addView(field);
        frame->setFocusView(field);
    }
    ~TextFixture() { frame->close(); }
    void type(VstInt32 character, unsigned char virt = 0) {
        VstKeyCode key{character, virt, 0};
        frame->onKeyDown(key);
    }
};

TEST(TextEdit, TypingChangesTheTextAndTellsEachChange) {
    TextFixture f;
    ASSERT_TRUE(f.field->isFieldOpen());
    EXPECT_EQ(f.field->getFieldText(), "old");
    f.type(0, VKEY_BACK);
    f.type('a');
    f.type(0xe9);  // é
    EXPECT_EQ(f.field->changes, (std::vector<std::string>{"ol", "ola", "ola\xc3\xa9"}));
    f.type(0, VKEY_BACK);
    EXPECT_EQ(f.field->changes.back(), "ola");
    EXPECT_EQ(f.field->getText(), "old") << "the control's text waits for the end";
    f.field->setText("new");
    EXPECT_EQ(f.field->getFieldText(), "new") << "setText while open updates the field";
    f.type('!');
    EXPECT_EQ(f.field->getFieldText(), "new!");
}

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
        auto* field = new CTextEdit(CRect(8, 6 + 26.0 * i, 152, 26 + 26.0 * i), nullptr, 0, "Cutoff 1.2 kHz");
        field->setFont(font.get());
        field->setHoriAlign(aligns[i]);
        field->setBackColor(backs[i]);
        field->setFontColor(fonts[i]);
        field->setFrameColor(i == 1 ? kTransparentCColor : CColor(120, 120, 120));
        frame->addView(field);
    }
    auto context = COffscreenContext::create(frame.get(), 160, 84);
    frame->render(context.get(), CRect(0, 0, 160, 84));
    context->endDraw();
    EXPECT_TRUE(zorv::test::goldens().matches(*context->getBitmap(), "text-edit"));
    frame->close();
}

} // namespace
