// The vector knob: the arc of each mode, the drawn arcs, mark and handles probed in pixels,
// drags in steps (fine, both axes, direction filter, handles, range), the reset gesture, the
// value text, end-only notification, the unused wheel, and edits reaching the host.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/gui/VectorKnobBase.h"
#include "framework/gui/toolkit/vst/AEffGUIEditor.h"
#include "framework/gui/toolkit/COffscreenContext.h"
#include "tests/framework/gui/toolkit/GuiTestSupport.h"
#include "tests/framework/gui/toolkit/TestPlugin.h"
#include "tests/support/FakeVstHost.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::gui;
using Halvern::VectorKnobBase;
using zorv::test::pixelAt;

// A knob whose style record the test fills.
struct TestKnob : VectorKnobBase {
    // A scale of 1 and direction 1 (vertical) are the common starting point of the drags; a test
    // that needs another direction overwrites the style afterwards.
    TestKnob(const CRect& r, CControlListener* l = nullptr, int32_t tag = 0) : VectorKnobBase(r, l, tag) {
        style.dragScale = 1.0f;
        style.dragDirection = 1;
    }
    // Default and hover share one record, so hovering cannot change what is drawn. The pointer
    // refers to a member and is valid only as long as the knob lives.
    const IProperties* getProperties(const char* variant) const override {
        return std::string(variant) == "default" || std::string(variant) == "hover" ? &style : nullptr;
    }
    IProperties style;
};

struct Listener : CControlListener {
    std::vector<float> values;
    int begins = 0, ends = 0;
    void valueChanged(CControl* c) override { values.push_back(c->getValue()); }
    void controlBeginEdit(CControl*) override { ++begins; }
    void controlEndEdit(CControl*) override { ++ends; }
};

// Angles are in degrees with 0 at the top and positive values to the left; a value v lies at 150 -
// 300 * v. Mode 0 draws from there to the fixed 150. Mode 1 draws between the value and the top,
// so 0.25 ends at 75 and 0.75 starts at -75. Mode 2 draws a short piece of 2 degrees on either
// side of the value.
TEST(VectorKnob, ArcAnglesFollowTheValueInEachMode) {
    struct Case {
        int32_t mode;
        float value, start, end;
    };
    const Case cases[] = {{0, 0.0f, 150, 150},  {0, 1.0f, -150, 150}, {1, 0.5f, 0, 0},
                          {1, 0.25f, 360, 75},  {1, 0.75f, -75, 0},   {2, 0.5f, -2, 2}};
    for (const Case& c : cases) {
        auto knob = makeOwned<TestKnob>(CRect(0, 0, 50, 50));
        knob->setKnobMode(c.mode);
        knob->setValue(c.value);
        EXPECT_FLOAT_EQ(knob->getArcStartAngle(), c.start) << c.mode << " " << c.value;
        EXPECT_FLOAT_EQ(knob->getArcEndAngle(), c.end) << c.mode << " " << c.value;
    }
    // Only values set by the caller may leave the range; a drag is held inside it.
    auto knob = makeOwned<TestKnob>(CRect(0, 0, 50, 50));
    knob->setValue(1.5f);
    EXPECT_EQ(knob->getValue(), 1.5f) << "a value set from outside is stored unclamped";
}

// The canvas is as large as the knobs drawn here, so picture and view coordinates agree. White is
// painted first so that untouched pixels can be recognised. The context is returned because its
// bitmap is read from it afterwards.
SharedPointer<COffscreenContext> render(TestKnob& knob) {
    auto context = COffscreenContext::create(nullptr, 100, 100);
    context->beginDraw();
    context->setFillColor(kWhiteCColor);
    context->drawRect(CRect(0, 0, 100, 100), kDrawFilled);
    knob.draw(context.get());
    context->endDraw();
    return context;
}

// The thresholds leave room for pixels that smoothing has mixed with a neighbouring colour.
bool isRed(const CColor& c) {
    return c.red > 200 && c.green < 60 && c.blue < 60;
}
bool isBlue(const CColor& c) {
    return c.blue > 200 && c.red < 60 && c.green < 60;
}

// The radii are chosen so that the parts do not cover each other: the main arc is 4 wide around
// radius 40 and takes 38 to 42, while the handles start on the secondary arc at 30 and stop at 38.
// Each part has its own colour, so a single pixel tells which one was drawn there.
TEST(VectorKnob, DrawsTheArcsMarkAndHandlesWhereTheValuesLie) {
    auto knob = makeOwned<TestKnob>(CRect(0, 0, 100, 100));
    auto& s = knob->style;
    s.discBackgroundColor = kWhiteCColor;
    s.discFrameColor = kWhiteCColor;
    s.arcColor = CColor(255, 0, 0);
    s.arcLineWidth = 4;
    s.arcInsetX = s.arcInsetY = 10;
    s.secondaryArcColor = CColor(0, 0, 255);
    s.secondaryArcLineWidth = 4;
    s.secondaryArcInsetX = s.secondaryArcInsetY = 20;
    s.secondaryArcHandleStartColor = CColor(0, 160, 0);
    s.secondaryArcHandleEndColor = CColor(0, 160, 0);
    s.secondaryArcHandleStartLength = s.secondaryArcHandleEndLength = 8;
    s.markColor = kBlackCColor;
    s.markWidth = 3;
    s.markLength = 20;
    s.markLengthCoeff = 0.5f;
    knob->setValue(0.5f);
    // The values 0.2 and 0.8 lie at 150 - 60 = 90 and 150 - 240 = -90 degrees, exactly left and
    // right, which makes the handles horizontal and their midpoints easy to work out.
    knob->setSecondaryArcStart(0.2f);
    knob->setSecondaryArcEnd(0.8f);
    auto context = render(*knob);
    const CBitmap& b = *context->getBitmap();
    EXPECT_TRUE(zorv::test::goldens().matches(b, "vector-knob"));
    // Main arc (radius 40) from lower left up to the top, not on the right.
    EXPECT_TRUE(isRed(pixelAt(b, 10, 50))) << pixelAt(b, 10, 50);
    EXPECT_TRUE(isRed(pixelAt(b, 30, 15))) << pixelAt(b, 30, 15);  // 30 degrees, upper left
    EXPECT_EQ(pixelAt(b, 70, 15), kWhiteCColor);
    EXPECT_TRUE(isRed(pixelAt(b, 15, 70))) << pixelAt(b, 15, 70);  // 120 degrees, lower left
    EXPECT_EQ(pixelAt(b, 90, 50), kWhiteCColor);
    // Secondary arc (radius 30) from 0.2 (left) over the top to 0.8 (right), not at the bottom.
    EXPECT_TRUE(isBlue(pixelAt(b, 50, 20))) << pixelAt(b, 50, 20);
    // (29, 29) is 21 left of and 21 above the centre, about 29.7 away, so it is on the arc of
    // radius 30 at 45 degrees. The next point is its mirror image.
    EXPECT_TRUE(isBlue(pixelAt(b, 29, 29))) << pixelAt(b, 29, 29);
    EXPECT_TRUE(isBlue(pixelAt(b, 71, 29))) << pixelAt(b, 71, 29);
    EXPECT_EQ(pixelAt(b, 50, 80), kWhiteCColor);
    // Mark: from 10 to 20 above the centre.
    EXPECT_TRUE(pixelAt(b, 50, 35).red < 60) << pixelAt(b, 50, 35);
    // This point is only 5 above the centre, inside the gap before the mark begins.
    EXPECT_EQ(pixelAt(b, 50, 45), kWhiteCColor);
    // Handles: radial lines 30..38 out at 0.2 (left) and 0.8 (right), midpoints stored.
    EXPECT_NEAR(knob->getSecondaryArcStartHandle().x, 16.0, 0.01);
    EXPECT_NEAR(knob->getSecondaryArcStartHandle().y, 50.0, 0.01);
    EXPECT_NEAR(knob->getSecondaryArcEndHandle().x, 84.0, 0.01);
    const CColor handle = pixelAt(b, 14, 50);
    EXPECT_TRUE(handle.green > 120 && handle.red < 60) << handle;
    EXPECT_FALSE(knob->isDirty());
}

// One pixel is worth dragScale / numSteps = 1 / 200 = 0.005, and a tenth of that with shift. Both
// axes are added, so 10 up and 5 right give 15 * 0.005 = 0.075. The direction only decides whether
// a move counts at all: with vertical dragging a purely horizontal move is dropped, but 1 up lets
// the 10 pixels to the right count as well, giving 11 * 0.005 = 0.055.
TEST(VectorKnob, DragsMoveTheValueInSteps) {
    struct Case {
        const char* name;
        int32_t direction;
        CPoint to;
        int32_t modifiers;
        float expected;
    };
    const Case cases[] = {
        {"10 up", 1, {50, 40}, 0, 0.55f},
        {"10 up with shift", 1, {50, 40}, kShift, 0.505f},
        {"10 up and 5 right", 1, {55, 40}, 0, 0.575f},
        {"purely horizontal, vertical only", 1, {60, 50}, 0, 0.5f},
        {"horizontal with 1 up counts both", 1, {60, 49}, 0, 0.555f},
        {"10 right, horizontal", 0, {60, 50}, 0, 0.55f},
        {"far up stops at the range", 1, {50, -500}, 0, 1.0f},
    };
    for (const Case& c : cases) {
        Listener listener;
        auto knob = makeOwned<TestKnob>(CRect(0, 0, 100, 100), &listener);
        knob->style.dragDirection = c.direction;
        knob->setNumSteps(200);
        knob->setValue(0.5f);
        knob->setOldValue(0.5f);
        CPoint down(50, 50);
        EXPECT_EQ(knob->onMouseDown(down, kLButton), kMouseEventHandled);
        CPoint to = c.to;
        knob->onMouseMoved(to, CButtonState(kLButton | c.modifiers));
        EXPECT_NEAR(knob->getValue(), c.expected, 1e-6) << c.name;
        CPoint up = c.to;
        knob->onMouseUp(up, kLButton);
        EXPECT_EQ(listener.begins, 1) << c.name;
        EXPECT_EQ(listener.ends, 1) << c.name;
    }
}

// The value follows the whole displacement from the press: shift pressed or let go in the
// middle of a drag rescales all of it, and moving back goes back to the values of the way up.
TEST(VectorKnob, ShiftInMidDragRescalesTheWholeDisplacement) {
    struct Step {
        CPoint to;
        int32_t modifiers;
        float expected;
    };
    // The steps run in order under one press, and the second and last keep the value of the step
    // before them. With shift, 30 pixels give 30 * 0.005 * 0.1 = 0.015, counted from the 0.5 at
    // the press and not from the 0.6 reached before.
    const std::vector<Step> steps = {
        {{50, 30}, 0, 0.6f},        // 20 up at the full rate
        {{50, 30}, kShift, 0.6f},   // Shift pressed without a move: nothing is taken
        {{50, 20}, kShift, 0.515f}, // 30 up from the press, all of it fine
        {{50, 10}, 0, 0.7f},        // Shift let go: 40 up from the press at the full rate
        {{50, 49}, 0, 0.505f},      // back to 1 up from the press
        {{50, 50}, 0, 0.505f},      // at the press itself no move is taken
    };
    Listener listener;
    auto knob = makeOwned<TestKnob>(CRect(0, 0, 100, 100), &listener);
    knob->setNumSteps(200);
    knob->setValue(0.5f);
    knob->setOldValue(0.5f);
    CPoint down(50, 50);
    knob->onMouseDown(down, kLButton);
    for (const Step& step : steps) {
        CPoint to = step.to;
        knob->onMouseMoved(to, CButtonState(kLButton | step.modifiers));
        EXPECT_NEAR(knob->getValue(), step.expected, 1e-5) << "at y " << step.to.y << ", modifiers " << step.modifiers;
    }
    CPoint up(50, 50);
    knob->onMouseUp(up, kLButton);
    EXPECT_EQ(listener.ends, 1);
}

// With one step a pixel is worth 1.0, so 2 pixels up give 2.0. The width of the range does not
// enter into it; the range is set to -10 to 10 so that the result is not cut off at its end.
TEST(VectorKnob, StepCountsBelowOneActAsOneStep) {
    Listener listener;
    for (int32_t steps : {0, -5}) {
        auto knob = makeOwned<TestKnob>(CRect(0, 0, 100, 100), &listener);
        knob->setMin(-10.0f);
        knob->setMax(10.0f);
        knob->setNumSteps(steps);
        knob->setValue(0.0f);
        CPoint down(50, 50), to(50, 48);
        knob->onMouseDown(down, kLButton);
        knob->onMouseMoved(to, kLButton);
        knob->onMouseUp(to, kLButton);
        EXPECT_FLOAT_EQ(knob->getValue(), 2.0f) << steps;
    }
    // The listener is shared by both knobs, so this covers the values reported for each step
    // count.
    for (float v : listener.values)
        EXPECT_FALSE(std::isnan(v));
}

TEST(VectorKnob, HandlesDragTheSecondaryArcWithinTenPixels) {
    auto knob = makeOwned<TestKnob>(CRect(0, 0, 100, 100));
    auto& s = knob->style;
    s.secondaryArcLineWidth = 2;
    s.secondaryArcInsetX = s.secondaryArcInsetY = 10;
    s.secondaryArcHandleStartLength = s.secondaryArcHandleEndLength = 10;
    knob->setNumSteps(100);
    knob->setValue(0.3f);
    knob->setSecondaryArcStart(0.5f);  // handle from (50, 10) to (50, 0): midpoint (50, 5)
    knob->setSecondaryArcEnd(0.9f);
    // The picture is not used. Drawing is what stores the handle midpoints that the presses below
    // are measured against, so it has to come after the arc values are set and before the first
    // press.
    render(*knob);
    ASSERT_NEAR(knob->getSecondaryArcStartHandle().y, 5.0, 0.01);

    // The distance to the midpoint (50, 5) is exactly 10, and a handle is taken only below that.
    // The drag therefore moves the value by 10 pixels * 1 / 100, from 0.3 to 0.4.
    CPoint exactlyTen(50, 15), up(50, 5);
    knob->onMouseDown(exactlyTen, kLButton);
    knob->onMouseMoved(up, kLButton);
    knob->onMouseUp(up, kLButton);
    EXPECT_NEAR(knob->getValue(), 0.4f, 1e-6) << "exactly 10 pixels away drags the value";
    EXPECT_EQ(knob->getSecondaryArcStart(), 0.5f);

    // Now the press is 9 pixels from the midpoint and takes the start handle. The drag is far
    // longer than the range, which shows that the start is limited by the knob's maximum and not
    // by the arc end at 0.9.
    CPoint near(50, 14), far(50, -600);
    knob->onMouseDown(near, kLButton);
    knob->onMouseMoved(far, kLButton);
    knob->onMouseUp(far, kLButton);
    EXPECT_EQ(knob->getSecondaryArcStart(), 1.0f) << "stops at the knob's maximum, past the end";
    EXPECT_NEAR(knob->getValue(), 0.4f, 1e-6);
}

TEST(VectorKnob, ControlPressResetsInOneEditWithoutMoves) {
    Listener listener;
    auto knob = makeOwned<TestKnob>(CRect(0, 0, 100, 100), &listener);
    knob->setDefaultValue(0.25f);
    knob->setValue(0.8f);
    CPoint p(50, 50);
    // The whole edit happens in the press, since the returned code tells the caller to send no
    // moves and no release.
    EXPECT_EQ(knob->onMouseDown(p, CButtonState(kLButton | kControl)), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(knob->getValue(), 0.25f);
    EXPECT_EQ(listener.values, std::vector<float>{0.25f});
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);
    EXPECT_EQ(knob->onMouseDown(p, kRButton), kMouseEventNotHandled);
}

TEST(VectorKnob, ValueTextNotificationAndWheel) {
    auto knob = makeOwned<TestKnob>(CRect(0, 0, 100, 100));
    char text[32];
    // The text is a whole percentage cut off, not rounded: 0.999 gives 99.
    for (auto [v, expected] : {std::pair{0.5f, "50"}, std::pair{0.999f, "99"}}) {
        knob->setValue(v);
        ASSERT_TRUE(knob->getValueText(text));
        EXPECT_STREQ(text, expected);
    }
    EXPECT_FALSE(knob->onWheel(CPoint(50, 50), kMouseWheelAxisY, 3.0f, 0));
    EXPECT_FLOAT_EQ(knob->getValue(), 0.999f);

    Listener listener;
    auto quiet = makeOwned<TestKnob>(CRect(0, 0, 100, 100), &listener);
    // Both moves change the value silently, and the release reports only the final one. No step
    // count is set here; 20 pixels for 0.2 is 0.01 a pixel, the rate of 100 steps.
    quiet->setNotifyOnEndEditOnly(true);
    quiet->setValue(0.5f);
    CPoint down(50, 50), a(50, 40), b(50, 30);
    quiet->onMouseDown(down, kLButton);
    quiet->onMouseMoved(a, kLButton);
    quiet->onMouseMoved(b, kLButton);
    EXPECT_TRUE(listener.values.empty());
    quiet->onMouseUp(b, kLButton);
    EXPECT_EQ(listener.values, std::vector<float>{0.7f});
}

// The editor hosts one knob that automates parameter 3.
struct KnobEditor : AEffGUIEditor, CControlListener {
    using AEffGUIEditor::AEffGUIEditor;
    // The base class gets the window before the frame is built. The frame takes over the knob in
    // addView, so the knob member only points to it. The tag 3 is what valueChanged later passes
    // on as the parameter index.
    bool open(void* window) override {
        AEffGUIEditor::open(window);
        frame = new CFrame(CRect(0, 0, 100, 100), this);
        knob = new TestKnob(CRect(0, 0, 100, 100), this, 3);
        frame->addView(knob);
        return true;
    }
    void valueChanged(CControl* c) override { effect->setParameterAutomated(c->getTag(), c->getValue()); }
    TestKnob* knob = nullptr;
};

TEST(VectorKnob, EditsReachThePluginAndTheHost) {
    zorv::test::FakeVstHost host;
    zorv::test::EditedPlugin plugin;
    auto* editor = new KnobEditor(&plugin);
    int window = 0;
    ASSERT_TRUE(editor->open(&window));
    // Calls made while the editor opened are dropped, so that only those of the drag are compared.
    host.clear();
    CFrame* frame = editor->getFrame();
    CPoint down(50, 50), to(50, 40);
    // The events go in at the frame, as they would from a window, so passing them on to the knob
    // is covered too.
    frame->onMouseDown(down, kLButton);
    frame->onMouseMoved(to, kLButton);
    frame->onMouseUp(to, kLButton);
    // Other host calls are skipped; what counts is that the automation lies between the begin and
    // the end of the edit, each with the knob's index.
    std::vector<std::string> seen;
    for (const auto& call : host.calls()) {
        if (call.opcode == audioMasterBeginEdit)
            seen.push_back("begin " + std::to_string(call.index));
        else if (call.opcode == audioMasterAutomate)
            seen.push_back("automate " + std::to_string(call.index));
        else if (call.opcode == audioMasterEndEdit)
            seen.push_back("end " + std::to_string(call.index));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"begin 3", "automate 3", "end 3"}));
    EXPECT_EQ(plugin.edits, (std::vector<VstInt32>{3, -4}));
    editor->close();
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
