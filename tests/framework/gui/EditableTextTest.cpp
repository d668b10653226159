// In-place text editing through the frame's key and mouse entry points (no window): live and
// final reports, closing by a click, filters, a second beginEdit, a field over a view deep in
// scrolled containers, and the text box that takes only committed text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/gui/EditableText.h"
#include "framework/gui/TextEditVectorBox.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/CScrollView.h"
#include "framework/gui/toolkit/VstVirtualKey.h"
#include "tests/framework/gui/BoxStyleFixture.h"

namespace {

using namespace zorv::gui;
using Halvern::EditableText;

// A view that edits itself and records each report as text, so that live reports, the final one
// and the closing can be compared in order.
struct Owner : CView, EditableText {
    explicit Owner(const CRect& r) : CView(r) {}
    CRect getEditRect() override { return getViewSize(); }
    void onTextEdited(const std::string& text, bool final) override {
        reports.push_back((final ? "final " : "live ") + text);
    }
    void onEditorClosed() override {
        reports.push_back("closed");
        // The override only adds the record; the base class still has to do its own part of the
        // closing.
        EditableText::onEditorClosed();
    }
    void configureEditor(CTextEdit*) override {}
    CHoriTxtAlign getTextAlign() override { return kRightText; }
    // Returns whether the text was changed. With digitsOnly off the filter is not run at all.
    bool filterText(std::string& text) override { return digitsOnly && filterDigits(text); }
    bool digitsOnly = false;
    std::vector<std::string> reports;
};

// The frame owns the owner view, and it is closed before its reference is released. Keys and
// clicks go in through the frame, as they would from a window.
struct EditFixture {
    SharedPointer<CFrame> frame{new CFrame(CRect(0, 0, 300, 300), nullptr)};
    Owner* owner = new Owner(CRect(10, 10, 110, 30));
    EditFixture() { frame->addView(owner); }
    ~EditFixture() { frame->close(); }
    // Plain characters leave virt at 0; special keys such as return pass character 0 and their
    // virtual key.
    void type(VstInt32 character, unsigned char virt = 0) {
        VstKeyCode key{character, virt, 0};
        frame->onKeyDown(key);
    }
    void click(double x, double y) {
        CPoint p(x, y);
        frame->onMouseDown(p, kLButton);
        frame->onMouseUp(p, kLButton);
    }
};

TEST(EditableText, ReturnCommitsAfterTheLiveReports) {
    EditFixture f;
    f.owner->beginEdit(f.owner, "");
    ASSERT_NE(f.owner->getEditor(), nullptr);
    EXPECT_EQ(f.frame->getFocusView(), f.owner->getEditor());
    EXPECT_EQ(f.owner->getEditor()->getHoriAlign(), kRightText);
    f.type('a');
    f.type('b');
    f.type(0, VKEY_RETURN);
    // Every report carries the whole text, not just the new character. The final report comes
    // before the closing.
    EXPECT_EQ(f.owner->reports, (std::vector<std::string>{"live a", "live ab", "final ab", "closed"}));
    EXPECT_EQ(f.owner->getEditor(), nullptr);
    EXPECT_EQ(f.frame->getNbViews(), 1) << "the field left the frame";
}

TEST(EditableText, AClickElsewhereClosesWithoutCommitting) {
    EditFixture f;
    f.owner->beginEdit(f.owner, "x");
    f.type('y');
    // The field covers (10, 10) to (110, 30), so this click lands outside it. The typed text was
    // reported live, but no final report may follow.
    f.click(200, 200);
    EXPECT_EQ(f.owner->reports, (std::vector<std::string>{"live xy", "closed"}));
    EXPECT_EQ(f.owner->getEditor(), nullptr);
    EXPECT_EQ(f.frame->getFocusView(), nullptr);
}

TEST(EditableText, FilteredCharactersLeaveTheFieldAtOnce) {
    EditFixture f;
    f.owner->digitsOnly = true;
    f.owner->beginEdit(f.owner, "");
    f.type('1');
    f.type('x');
    f.type('2');
    EXPECT_EQ(f.owner->getEditor()->getFieldText(), "12");
    // Typing x makes "1x", which the filter turns back into "1"; the change is still reported,
    // hence "live 1" twice.
    EXPECT_EQ(f.owner->reports, (std::vector<std::string>{"live 1", "live 1", "live 12"}));
}

TEST(EditableText, StandardFilters) {
    struct Case {
        bool (*filter)(std::string&);
        std::string in, out;
        bool changed;
    };
    // Without captures the lambda converts to the plain function pointer in Case, which has room
    // for the text only and not for the list of characters.
    const auto colons = [](std::string& t) { return EditableText::removeCharacters(t, ":"); };
    // The file name filter keeps the slash while the path component filter removes it. The number
    // filter keeps digits and the point but drops the minus and the e, so "-1.5e3" becomes "1.53".
    const Case cases[] = {
        {colons, "a::b", "ab", true},
        {colons, "plain", "plain", false},
        {EditableText::filterFileName, "a\\b:c*d?e\"f<g>h/i", "abcdefgh/i", true},
        {EditableText::filterPathComponent, "a/b:c", "abc", true},
        {EditableText::filterDigits, "1a2.3", "123", true},
        {EditableText::filterNumber, "-1.5e3", "1.53", true},
        {EditableText::filterNumber, "", "", false},
    };
    for (const Case& c : cases) {
        // The filters change the string in place, so each works on a copy.
        std::string text = c.in;
        EXPECT_EQ(c.filter(text), c.changed) << c.in;
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(EditableText, ASecondBeginEditClosesTheFirstFieldWithoutCommitting) {
    EditFixture f;
    f.owner->beginEdit(f.owner, "one");
    EditableText::MyTextEdit* first = f.owner->getEditor();
    // Marks the first field as if return had been pressed, and still its text must not be
    // committed when the second edit replaces it.
    first->setReturnPressed(true);
    f.owner->beginEdit(f.owner, "two");
    EXPECT_EQ(f.owner->reports, (std::vector<std::string>{"closed"}));
    ASSERT_NE(f.owner->getEditor(), nullptr);
    EXPECT_EQ(f.owner->getEditor()->getFieldText(), "two");
    EXPECT_EQ(f.frame->getFocusView(), f.owner->getEditor());
    // The owner and the new field; the first field has left the frame.
    EXPECT_EQ(f.frame->getNbViews(), 2);
}

TEST(EditableText, TheFieldLiesOverAViewDeepInScrolledContainers) {
    SharedPointer<CFrame> frame(new CFrame(CRect(0, 0, 300, 300), nullptr));
    auto* outer = new CViewContainer(CRect(20, 30, 220, 230));
    frame->addView(outer);
    auto* scroll = new CScrollView(CRect(10, 10, 110, 110), CRect(0, 0, 100, 400),
                                   CScrollView::kVerticalScrollbar | CScrollView::kDontDrawFrame);
    outer->addView(scroll);
    auto* owner = new Owner(CRect(5, 200, 95, 220));
    scroll->addView(owner);
    scroll->getVerticalScrollbar()->setValue(0.5f);
    // The scroll view is told by hand that its scrollbar moved, so that it takes over the new
    // value.
    scroll->valueChanged(scroll->getVerticalScrollbar());
    const double scrolled = scroll->getScrollOffset().y;
    // With no scrolling the position check below could not tell whether the offset is taken into
    // account.
    ASSERT_GT(scrolled, 0.0);
    owner->beginEdit(owner, "deep");
    ASSERT_NE(owner->getEditor(), nullptr);
    // The offsets add up to x = 20 + 10 + 5 = 35 and y = 30 + 10 + 200 = 240, less the scrolled
    // distance. The size stays 90 x 20.
    EXPECT_EQ(owner->getEditor()->getViewSize(), CRect(35, 240 - scrolled, 125, 260 - scrolled));
    EXPECT_EQ(owner->getEditor()->getParentView(), frame.get());

    Owner detached(CRect(0, 0, 10, 10));
    detached.beginEdit(&detached, "none");
    EXPECT_EQ(detached.getEditor(), nullptr) << "no frame, no field";
    frame->close();
}

TEST(EditableText, DestroyingTheOwnerRemovesItsField) {
    SharedPointer<CFrame> frame(new CFrame(CRect(0, 0, 300, 300), nullptr));
    {
        Owner owner(CRect(0, 0, 50, 20));
        frame->addView(new CView(CRect(0, 0, 1, 1)));
        // The owner itself is never added to the frame; the field finds the frame through the view
        // passed here. The frame then holds that view and the field.
        owner.beginEdit(frame->getView(0), "gone");
        EXPECT_EQ(frame->getNbViews(), 2);
        owner.reports.clear();
    }
    // The field went with its owner at the end of the block, leaving neither a view nor a focus
    // that points to it.
    EXPECT_EQ(frame->getNbViews(), 1);
    EXPECT_EQ(frame->getFocusView(), nullptr);
    frame->close();
}

constexpr char EditBox[] = "EditBox";

// Gives these tests a suite name of their own on top of the shared skin fixture.
class TextEditBox : public zorv::test::BoxStyleFixture {};

TEST_F(TextEditBox, TakesOnlyCommittedTextAndStylesTheField) {
    useStyle("EditBox.backgroundColor=#20406080\nEditBox.foregroundColor=#FFFF00\nEditBox.align=left\n"
             "EditBox.text=start\n");
    SharedPointer<CFrame> frame(new CFrame(CRect(0, 0, 200, 100), nullptr));
    auto* box = new Halvern::TextEditVectorBox<EditBox>(CRect(10, 10, 110, 30), nullptr, 0);
    frame->addView(box);
    // Editing starts from the present text, so the typed character is added to "start".
    box->beginEdit(box, box->getText());
    CTextEdit* field = box->getEditor();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getHoriAlign(), kLeftText);
    EXPECT_EQ(field->getViewSize(), CRect(10, 10, 110, 30));
    VstKeyCode k{'!', 0, 0};
    frame->onKeyDown(k);
    // The field already shows the new character, but the box keeps its old text until return
    // commits it.
    EXPECT_EQ(box->getText(), "start") << "live changes are ignored";
    VstKeyCode enter{0, VKEY_RETURN, 0};
    frame->onKeyDown(enter);
    EXPECT_EQ(box->getText(), "start!");
    frame->close();
}

} // namespace
