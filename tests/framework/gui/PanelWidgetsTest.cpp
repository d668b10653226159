// The framework's pieces of modal panels and menu widgets (frames are closed, as an editor
// closes them): a panel's style with its template and magenta defaults, releasing itself only
// when popped as the modal view, a text field of a view inside the modal panel, the kick button
// (left button alone, listener and frames), the close button, the item tree with values, and a
// widget's menu (default menu click, the chosen item's value and whole text).
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "framework/core/Cleanup.h"
#include "framework/gui/BitmapButton.h"
#include "framework/gui/CloseModalPanelButton.h"
#include "framework/gui/EditableText.h"
#include "framework/gui/Panel.h"
#include "framework/gui/TreeStructure.h"
#include "framework/gui/VstEditorFrame.h"
#include "framework/gui/WidgetWithMenu.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/VstVirtualKey.h"
#include "tests/framework/gui/BoxStyleFixture.h"
#include "tests/support/gui/ScriptedToolkitDriver.h"

namespace {

using namespace zorv::gui;

// These names are template arguments, which must be objects with static storage, since a string
// literal is not allowed there. Each name makes a type of its own and is also the prefix of its
// keys in the style sheet.
constexpr char kPanelStyled[] = "PwPanel";
constexpr char kPanelBare[] = "PwBare";
constexpr char kKick[] = "PwKick";
constexpr char kCloser[] = "PwCloser";

class PwReleasingPanel : public Halvern::Panel<kPanelStyled> {
public:
    // A plain panel answers false here, so this class opts in to giving up its creator's reference
    // when it is popped.
    bool releaseWhenRemoved() const override { return true; }
};

struct PwListener : CControlListener {
    // Records the frame the control shows at the moment of the call, or -1 for a control that is
    // not a bitmap box.
    void valueChanged(CControl* control) override {
        auto* box = dynamic_cast<Halvern::AbstractBitmapBox*>(control);
        frames.push_back(box != nullptr ? box->getFrame() : -1);
    }
    std::vector<int32_t> frames;
};

// A plain control with a menu of pairs.
class PwMenuControl : public Halvern::WidgetWithMenu<CControl, std::tuple<int, int>,
                                                       Halvern::TreeStructureWithData<std::tuple<int, int>>> {
public:
    PwMenuControl() : WidgetWithMenu(CRect(10, 10, 60, 30), nullptr, 0) {}
    void draw(CDrawContext*) override {}
    // The backslash separates the menu levels, so the first text makes the item a in a sub-menu
    // Group. The empty text uses up no index, which leaves b at index 1, the one reported as
    // checked below.
    void fillMenu(Halvern::TreeStructureWithData<std::tuple<int, int>>& tree) override {
        tree.addItem("Group\\a", {1, 2});
        tree.addItem("", {9, 9});  // no item, and the value of "a" stays
        tree.addItem("b", {3, 4});
    }
    void onMenuItemSelected(const std::tuple<int, int>& value, const std::string& text) override {
        chosen.emplace_back(value, text);
    }
    int32_t getCheckedMenuIndex(const Halvern::TreeStructureWithData<std::tuple<int, int>>&) override { return 1; }
    std::vector<std::pair<std::tuple<int, int>, std::string>> chosen;
};

// A view whose text is edited in place, recording the committed texts.
struct PwEditedView : CView, Halvern::EditableText {
    explicit PwEditedView(const CRect& r) : CView(r) {}
    CRect getEditRect() override { return getViewSize(); }
    // Text that is not final is ignored, so the list holds only what was committed.
    void onTextEdited(const std::string& text, bool final) override {
        if (final)
            committed.push_back(text);
    }
    void configureEditor(CTextEdit*) override {}
    CHoriTxtAlign getTextAlign() override { return kLeftText; }
    std::vector<std::string> committed;
};

// The boxes' style records are read anew from each style sheet (ScaledStyle.h): the bitmaps a
// test's sheet lends them go with it.
class PanelWidgets : public zorv::test::BoxStyleFixture {
protected:
    void click(CFrame& frame, double x, double y, int32_t buttons) {
        // The frame takes the point by reference and may change it, so the release gets a fresh
        // one.
        CPoint p(x, y);
        frame.onMouseDown(p, buttons);
        CPoint q(x, y);
        frame.onMouseUp(q, buttons);
    }
};

TEST_F(PanelWidgets, APanelReadsItsStyleWithTheTemplateAndMagentaDefaults) {
    // The template supplies size and radius, and the panel's own keys supply the rest: (5, 7) plus
    // 120 x 80 gives (125, 87). No border colour is in either, so it turns out magenta. The bare
    // panel has no keys at all and becomes a magenta 1 x 1 at the origin.
    useStyle("PwBase.size=[120, 80]\nPwBase.radius=6\nPwPanel.template=PwBase\nPwPanel.position=[5, 7]\n"
             "PwPanel.backgroundColor=#102030\nPwPanel.borderWidth=2\n");
    Halvern::Panel<kPanelStyled> styled;
    EXPECT_EQ(styled.getViewSize(), CRect(5, 7, 125, 87));
    EXPECT_EQ(styled.getBackgroundColor(), CColor(0x10, 0x20, 0x30, 255));
    EXPECT_EQ(styled.borderColor, CColor(255, 0, 255, 255));
    EXPECT_EQ(styled.radius, 6);
    EXPECT_EQ(styled.borderWidth, 2);
    EXPECT_FALSE(styled.releaseWhenRemoved());
    Halvern::Panel<kPanelBare> bare;
    EXPECT_EQ(bare.getViewSize(), CRect(0, 0, 1, 1));
    EXPECT_EQ(bare.getBackgroundColor(), CColor(255, 0, 255, 255));
}

TEST_F(PanelWidgets, APanelReleasesItselfOnlyWhenPoppedAsTheModalView) {
    useStyle("PwPanel.size=[100, 50]\n");
    SharedPointer<Halvern::VstEditorFrame> frame(new Halvern::VstEditorFrame(CRect(0, 0, 300, 200), nullptr));
    auto* popped = new PwReleasingPanel;
    // The extra reference keeps the panel alive so that its count can be read after the frame has
    // let go. A count of 1 means that the creator's reference is gone.
    SharedPointer<CView> watchPopped(popped);
    ASSERT_TRUE(frame->setModalView(popped));
    frame->setModalView(nullptr);
    EXPECT_EQ(watchPopped->getNbReference(), 1) << "released itself";

    auto* kept = new PwReleasingPanel;
    SharedPointer<CView> watchKept(kept);
    ASSERT_TRUE(frame->setModalView(kept));
    // Closing already drops the creator's reference. If the panel released itself too, the count
    // would reach 0 while this test's pointer still refers to it.
    frame->close();  // removes its children with their release: the panel must not add its own
    EXPECT_EQ(watchKept->getNbReference(), 1);
}

TEST_F(PanelWidgets, TheKickButtonTakesTheLeftButtonAloneAndTheCloseButtonPopsTheModalView) {
    const std::string strip = writeBitmap("skin/strip.png", 10, 20, kRedCColor);
    useStyle(std::string("PwKick.backgroundBitmap=") + strip + "\nPwCloser.backgroundBitmap=" + strip +
             "\nPwCloser.position=[2, 2]\n");
    SharedPointer<Halvern::VstEditorFrame> frame(new Halvern::VstEditorFrame(CRect(0, 0, 300, 200), nullptr));
    PwListener listener;
    auto* kick = new Halvern::BitmapKickButton<kKick>(2, &listener, 0);
    frame->addView(kick);
    // The right button, the middle one and left with right together must all leave the button
    // untouched, so the listener hears nothing.
    for (const int32_t buttons : {int32_t(kRButton), int32_t(kMButton), int32_t(kLButton | kRButton)})
        click(*frame, 5, 5, buttons);
    EXPECT_TRUE(listener.frames.empty());
    CPoint p(5, 5);
    // A modifier key does not count as a second button, so Shift with the left button still
    // presses. The listener is called once for the press, with frame 1, and once for the release,
    // with frame 0; the move between them adds no call.
    frame->onMouseDown(p, kLButton | kShift);
    EXPECT_EQ(kick->getFrame(), 1);
    frame->onMouseMoved(p, kLButton);
    frame->onMouseUp(p, kLButton);
    EXPECT_EQ(listener.frames, (std::vector<int32_t>{1, 0}));

    useStyle("PwPanel.size=[100, 50]\n" + std::string("PwCloser.backgroundBitmap=") + strip +
             "\nPwCloser.position=[2, 2]\n");
    auto* panel = new PwReleasingPanel;
    panel->addView(new Halvern::CloseModalPanelButton<kCloser>(2, nullptr, -1));
    SharedPointer<CView> watch(panel);
    ASSERT_TRUE(frame->setModalView(panel));
    // The rectangle is read after the panel has become the modal view, so the clicks do not depend
    // on where the frame puts it. The close button starts at (2, 2) inside the panel, and the
    // offset of 5 falls on it.
    const CRect at = panel->getViewSize();
    click(*frame, at.left + 5, at.top + 5, kRButton);
    EXPECT_EQ(frame->getModalView(), panel);
    // The left click pops the panel, and since it releases itself, only the watching reference is
    // left.
    click(*frame, at.left + 5, at.top + 5, kLButton);
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_EQ(watch->getNbReference(), 1);
    // The kick button still points to the listener, a local object, so the frame is closed while
    // that exists.
    frame->close();
}

TEST_F(PanelWidgets, AFieldInsideTheModalPanelTakesTheKeys) {
    useStyle("PwPanel.size=[100, 50]\n");
    SharedPointer<Halvern::VstEditorFrame> frame(new Halvern::VstEditorFrame(CRect(0, 0, 300, 200), nullptr));
    auto* panel = new PwReleasingPanel;
    auto* edited = new PwEditedView(CRect(10, 10, 60, 30));
    panel->addView(edited);
    ASSERT_TRUE(frame->setModalView(panel));
    // The view is both the place to edit and the receiver of the text. The editor becomes its
    // sibling in the panel, so the edit rectangle needs no conversion.
    edited->beginEdit(edited, "");
    ASSERT_NE(edited->getEditor(), nullptr);
    EXPECT_EQ(edited->getEditor()->getParentView(), panel) << "keys reach only the modal view";
    EXPECT_EQ(edited->getEditor()->getViewSize(), CRect(10, 10, 60, 30));
    for (const VstInt32 character : {'4', '2'}) {
        // A typed character comes with no virtual key, and Enter below is the reverse: a virtual
        // key with no character.
        VstKeyCode key{character, 0, 0};
        frame->onKeyDown(key);
    }
    VstKeyCode enter{0, VKEY_RETURN, 0};
    frame->onKeyDown(enter);
    EXPECT_EQ(edited->committed, (std::vector<std::string>{"42"}));
    // Only the edited view is left, so committing has removed the editor.
    EXPECT_EQ(panel->getNbViews(), 1) << "the field left the panel";
    edited->beginEdit(edited, "x");
    frame->close();  // a field still open goes with the panel
}

TEST_F(PanelWidgets, AMenuHandsBackTheChosenValueAndTheWholeText) {
    zorv::test::ScriptedToolkitDriver driver;
    SharedPointer<CFrame> frame(new CFrame(CRect(0, 0, 200, 100), nullptr));
    auto* control = new PwMenuControl;
    frame->addView(control);
    click(*frame, 20, 20, kRButton);
    EXPECT_TRUE(driver.shownMenus.empty()) << "by default only the left button opens the menu";
    // The answer leads through Group to a, which is tree index 0. Its value (1, 2) shows that the
    // (9, 9) added with the empty text did not replace it, and the text handed back is the whole
    // path, not just the label.
    driver.menuAnswers.push_back({0, 0});
    click(*frame, 20, 20, kLButton);
    ASSERT_EQ(driver.shownMenus.size(), 1u);
    EXPECT_EQ(driver.shownMenus[0].outline, "Group{a#0} | b#1*");
    EXPECT_EQ(driver.shownMenus[0].where, CPoint(20, 20));
    EXPECT_EQ(control->getClickPoint(), CPoint(20, 20));
    ASSERT_EQ(control->chosen.size(), 1u);
    EXPECT_EQ(control->chosen[0].first, std::make_tuple(1, 2));
    EXPECT_EQ(control->chosen[0].second, "Group\\a");
    // The queued answer has been used up, so this click opens the menu and chooses nothing.
    click(*frame, 20, 20, kLButton);  // dismissed
    EXPECT_EQ(control->chosen.size(), 1u);
    frame->close();
}

} // namespace
