// Controls: the value within the range (also a range a subclass answers), old and default
// values, the listener's six calls, and an edit gesture that reaches the plug-in and the host
// in order through the frame's editor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/gui/toolkit/vst/AEffGUIEditor.h"
#include "framework/gui/toolkit/CControl.h"
#include "tests/framework/gui/toolkit/TestPlugin.h"
#include "tests/support/FakeVstHost.h"

namespace {

using namespace zorv::gui;

// Each entry is made during the call, so it holds the value or tag at that moment. That is how the
// tag test can see the old tag in the first call and the new one in the second.
struct RecordingListener : CControlListener {
    std::vector<std::string> calls;
    void valueChanged(CControl* c) override { calls.push_back("changed " + std::to_string(c->getValue())); }
    void controlBeginEdit(CControl* c) override { calls.push_back("begin " + std::to_string(c->getTag())); }
    void controlEndEdit(CControl* c) override { calls.push_back("end " + std::to_string(c->getTag())); }
    void controlTagWillChange(CControl* c) override { calls.push_back("tag will " + std::to_string(c->getTag())); }
    void controlTagDidChange(CControl* c) override { calls.push_back("tag did " + std::to_string(c->getTag())); }
};

TEST(Control, ValuesStayInTheRangeWithoutTellingTheListener) {
    RecordingListener listener;
    auto control = makeOwned<CControl>(CRect(0, 0, 10, 10), &listener, 7);
    EXPECT_EQ(control->getTag(), 7);
    EXPECT_EQ(control->getDefaultValue(), 0.5f);
    control->setMin(-1.0f);
    control->setMax(3.0f);
    struct Case {
        float in, stored;
    };
    // The range is -1 to 3: 5 is cut to 3, -4 is raised to -1, and values inside stay as they are.
    // None of these calls reaches the listener, since setValue does not report.
    for (const Case c : {Case{2.0f, 2.0f}, Case{5.0f, 3.0f}, Case{-4.0f, -1.0f}, Case{0.0f, 0.0f}}) {
        control->setValue(c.in);
        EXPECT_EQ(control->getValue(), c.stored) << c.in;
    }
    EXPECT_TRUE(listener.calls.empty());
    control->setValue(1.0f);
    // The range is 4 wide, so 1 becomes (1 + 1) / 4 = 0.5, and back again 0.25 becomes -1 + 0.25 *
    // 4 = 0.
    EXPECT_FLOAT_EQ(control->getValueNormalized(), 0.5f);
    control->setValueNormalized(0.25f);
    EXPECT_FLOAT_EQ(control->getValue(), 0.0f);
    // Reporting is a separate step that the caller takes after setting the value, and it sends the
    // value as it is, not normalized.
    control->valueChanged();
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"changed 0.000000"}));

    // Clearing the flag also takes the current value as the old one. From then on a different
    // value is enough to make the control dirty, without a call to setDirty(true).
    control->setDirty(false);
    EXPECT_EQ(control->getOldValue(), 0.0f);
    EXPECT_FALSE(control->isDirty());
    control->setValue(2.0f);
    EXPECT_TRUE(control->isDirty()) << "a new value waits to be drawn";

    // Narrowing the range does not touch the stored value. bounceValue() pulls it back in and
    // tells whether it had to, so the second call gives false.
    control->setMax(1.0f);  // the value now lies outside
    EXPECT_EQ(control->getValue(), 2.0f);
    EXPECT_TRUE(control->bounceValue());
    EXPECT_EQ(control->getValue(), 1.0f);
    EXPECT_FALSE(control->bounceValue());
    control->setDefaultValue(0.25f);
    EXPECT_EQ(control->getDefaultValue(), 0.25f);
    EXPECT_TRUE(control->isTypeOf("CControl") && control->isTypeOf("CView"));
}

TEST(Control, ARangeOfTheSubclassLimitsTheValue) {
    struct Stepped : CControl {
        using CControl::CControl;
        // setValue has to ask these virtual getters and not the limits stored in the base class,
        // otherwise 0.5 would not become 10.
        float getMin() const override { return 10.0f; }
        float getMax() const override { return 20.0f; }
    };
    auto control = makeOwned<Stepped>(CRect(0, 0, 10, 10));
    control->setValue(0.5f);
    EXPECT_EQ(control->getValue(), 10.0f);
    control->setValue(50.0f);
    EXPECT_EQ(control->getValue(), 20.0f);
}

TEST(Control, TagChangesAreBracketed) {
    RecordingListener listener;
    auto control = makeOwned<CControl>(CRect(0, 0, 10, 10), &listener, 1);
    control->setTag(2);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"tag will 1", "tag did 2"}));
}

// A control that edits its value by dragging: press begins, each move sets and reports the
// value (y / 100), release ends.
struct DragControl : CControl {
    using CControl::CControl;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override {
        beginEdit();
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override {
        // The drag area is 100 high, so y = 25 gives 0.25. setValue alone tells nobody, which is
        // why valueChanged() follows.
        setValue(static_cast<float>(where.y / 100.0));
        valueChanged();
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override {
        endEdit();
        return kMouseEventHandled;
    }
};

// The editor listens to its controls and automates the plug-in's parameters.
struct ListeningEditor : AEffGUIEditor, RecordingListener {
    using AEffGUIEditor::AEffGUIEditor;
    bool open(void* window) override {
        // The base class opens first, then the frame is created and stored in the inherited member
        // that getFrame() returns. The editor passes itself twice: to the frame as its editor and
        // to the control as its listener.
        AEffGUIEditor::open(window);
        frame = new CFrame(CRect(0, 0, 100, 100), this);
        control = new DragControl(CRect(0, 0, 100, 100), this, 2);
        frame->addView(control);
        return true;
    }
    void valueChanged(CControl* c) override {
        // Records the change and then passes it on with the control's tag as the parameter index.
        // This call is what makes the automation reach the host.
        RecordingListener::valueChanged(c);
        effect->setParameterAutomated(c->getTag(), c->getValue());
    }
    DragControl* control = nullptr;
};

TEST(Control, ADragReachesThePluginAndTheHostInOrder) {
    zorv::test::FakeVstHost host;
    zorv::test::EditedPlugin plugin;
    auto* editor = new ListeningEditor(&plugin);
    int window = 0;
    ASSERT_TRUE(editor->open(&window));
    // Leaves out whatever the host heard during construction and opening, so that only the gesture
    // is compared.
    host.clear();
    CFrame* frame = editor->getFrame();
    CPoint p(10, 10);
    frame->onMouseDown(p, kLButton);
    // The two moves are sent with the button still down and yield the values 0.25 and 0.5. The
    // release at y = 50 adds no third value, because onMouseUp only ends the edit.
    for (double y : {25.0, 50.0}) {
        CPoint at(10, y);
        frame->onMouseMoved(at, kLButton);
    }
    CPoint up(10, 50);
    frame->onMouseUp(up, kLButton);

    std::vector<std::string> seen;
    // Keeps the three kinds of calls that belong to an edit and ignores others, while their order
    // stays as the host saw it: begin, the values, end.
    for (const auto& call : host.calls()) {
        if (call.opcode == audioMasterBeginEdit)
            seen.push_back("begin " + std::to_string(call.index));
        else if (call.opcode == audioMasterAutomate)
            seen.push_back("automate " + std::to_string(call.index) + " " + std::to_string(call.opt));
        else if (call.opcode == audioMasterEndEdit)
            seen.push_back("end " + std::to_string(call.index));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"begin 2", "automate 2 0.250000", "automate 2 0.500000", "end 2"}));
    EXPECT_EQ(plugin.edits, (std::vector<VstInt32>{2, -3}));
    // The listener has to hear the same sequence as the host, with one begin and one end around
    // both changes.
    EXPECT_EQ(editor->calls,
              (std::vector<std::string>{"begin 2", "changed 0.250000", "changed 0.500000", "end 2"}));
    EXPECT_FALSE(editor->control->isEditing());
    editor->close();
}

} // namespace
