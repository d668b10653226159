// The XY pad: dragging maps the point in the active rectangle to two parameters, host values move
// the hotspot back, "valueX"/"valueY" move only the hotspot, and the corner images blend by
// distance.
#include <gtest/gtest.h>

#include "engine/gui/widgets/CustomXYPad.h"
#include "tests/engine/gui/widgets/MeterFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::CustomXYPad;
using zorv::gui::CPoint;

// Tests the pad in both directions between mouse, engine parameters, scripts and hotspot. The
// setup replaces the inherited root with one whose listener writes control values into the engine,
// so a drag can be checked at the parameter itself. A test creates a pad for one of the styled
// classes, presses or drags at view coordinates, and reads the results from the engine and from
// script variables. Host changes are simulated by calling the root directly, and the blend formula
// is checked without a pad.
class XYPad : public zorv::test::MeterFixture {
protected:
    // Pads "Pad" (active rectangle (10, 10, 110, 60)), "Flip" (the same, flipped) and "Tall"
    // ((0, 0, 100, 100)) on parameters 2 and 3, each with a 20 × 20 hotspot.
    // The root's listener sets the engine's parameters, as the engine editor does.
    struct EngineListener : zorv::gui::CControlListener {
        // The control's tag serves directly as the parameter index, which is why the pads are
        // created with 2 and 3.
        void valueChanged(zorv::gui::CControl* control) override {
            engine->setParameterAutomated(control->getTag(), control->getValue());
        }
        zorv::test::EngineTestProduct* engine = nullptr;
    };

    void SetUp() override {
        MeterFixture::SetUp();
        // The inherited root was built with another listener, so it is dropped and a new one takes
        // its place. The listener gets its engine first, since it would otherwise forward through
        // a null pointer.
        dropRoot();
        forwarding.engine = engine;
        root = new Halvern::CustomPluginUI(&forwarding, engine, engine->getMainTimer());
        root->setScriptContext(ctx);
        // Scripts reach the root through the global name, so it must be bound to the new root
        // before any test adds a view. Storing the global also pops the pushed object from the
        // script stack.
        Dvk::pushScriptObject<Halvern::CustomPluginUI>(ctx, root);
        duk_put_global_string(ctx, "window");
        initRoot("{}");
        useStyle("Pad.size=[200, 100]\nPad.activeRectangle.position=[10, 10]\nPad.activeRectangle.size=[100, 50]\n"
                 "Flip.size=[200, 100]\nFlip.activeRectangle.position=[10, 10]\nFlip.activeRectangle.size=[100, 50]\n"
                 "Flip.flipY=true\nTall.size=[200, 200]\nTall.activeRectangle.position=[0, 0]\n"
                 "Tall.activeRectangle.size=[100, 100]\nTallFlip.size=[200, 200]\n"
                 "TallFlip.activeRectangle.position=[0, 0]\nTallFlip.activeRectangle.size=[100, 100]\n"
                 "TallFlip.flipY=true\n");
    }
    // Each call rebinds the same script globals and starts with an empty call list, so a test that
    // needs several pads removes the current one before asking for the next.
    CustomXYPad* pad(const std::string& cls) {
        js("var pad = new XYPad('" + cls + "', 2, 3); window.addView(pad); var hot = new TestControl('Hot', -1);"
           "hot.width = 20; hot.height = 20; pad.hotspot = hot; var calls = [];"
           "pad.whenChanged = function (x, y) { calls.push(x.toFixed(3) + ',' + y.toFixed(3)); };");
        return native<CustomXYPad>("pad");
    }
    // A member and not a local, because the root keeps using its address after the setup has
    // returned.
    EngineListener forwarding;

    static zorv::gui::CMouseEventResult press(CustomXYPad* p, double x, double y, int32_t buttons = zorv::gui::kLButton) {
        CPoint where(x, y);
        return p->onMouseDown(where, buttons);
    }
    static void drag(CustomXYPad* p, double x, double y) {
        CPoint where(x, y);
        p->onMouseMoved(where, zorv::gui::kLButton);
    }
};

TEST_F(XYPad, DraggingMapsTheActiveRectangleToBothParameters) {
    struct Case {
        const char* cls;
        double x, y;
        float valueX, valueY;
    };
    // The active rectangle starts at (10, 10) and is 100 by 50, so (60, 35) gives 50/100 and
    // 25/50. A press at (200, -5) lies outside and is clamped to 1 and 0; the flipped pad turns
    // that 0 into 1. At (35, 60) the result is 25/100 and 50/50.
    const Case cases[] = {
        {"Pad", 60, 35, 0.5f, 0.5f},
        {"Pad", 200, -5, 1.0f, 0.0f},
        {"Flip", 200, -5, 1.0f, 1.0f},
        {"Pad", 35, 60, 0.25f, 1.0f},
    };
    for (const Case& c : cases) {
        CustomXYPad* p = pad(c.cls);
        EXPECT_EQ(press(p, c.x, c.y), zorv::gui::kMouseEventHandled);
        EXPECT_FLOAT_EQ(engine->getParameter(2), c.valueX) << c.cls << " " << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(engine->getParameter(3), c.valueY) << c.cls << " " << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(std::stof(js("pad.valueX")), c.valueX);
        EXPECT_FLOAT_EQ(std::stof(js("pad.valueY")), c.valueY);
        js("window.removeView(pad);");
    }
}

TEST_F(XYPad, OnlyTheLeftButtonDragsAndAThrowingCallbackDoesNotStopIt) {
    CustomXYPad* p = pad("Pad");
    EXPECT_EQ(press(p, 60, 35, zorv::gui::kRButton), zorv::gui::kMouseEventNotHandled);
    EXPECT_EQ(press(p, 60, 35, zorv::gui::kLButton | zorv::gui::kMButton), zorv::gui::kMouseEventNotHandled);
    EXPECT_EQ(js("calls.length"), "0");
    // A modifier key next to the left button is accepted, unlike a second mouse button.
    EXPECT_EQ(press(p, 60, 35, zorv::gui::kLButton | zorv::gui::kShift), zorv::gui::kMouseEventHandled);
    // The callback records its values before it throws, so both later drags must still appear in
    // the list, and the parameter must follow to the last point.
    js("pad.whenChanged = function (x, y) { calls.push(x.toFixed(3) + ',' + y.toFixed(3)); throw new Error('no'); };");
    drag(p, 110, 60);
    drag(p, 10, 10);
    EXPECT_EQ(js("calls.join('|')"), "0.500,0.500|1.000,1.000|0.000,0.000");
    EXPECT_FLOAT_EQ(engine->getParameter(2), 0.0f);
}

TEST_F(XYPad, WithoutAHotspotThePadIgnoresTheMouse) {
    CustomXYPad* p = pad("Pad");
    js("pad.removeVertex(hot);");
    EXPECT_EQ(js("pad.hotspot"), "null");
    EXPECT_EQ(press(p, 60, 35), zorv::gui::kMouseEventNotHandled);
}

TEST_F(XYPad, HostValuesMoveTheHotspot) {
    struct Case {
        const char* cls;
        int top;
    };
    // The hotspot's centre follows the value: 0.25 of 100 is 25, less half of the 20 pixel height
    // gives 15. Flipped, the centre is at 75 and the top at 65.
    for (const Case& c : {Case{"Tall", 15}, Case{"TallFlip", 65}}) {
        pad(c.cls);
        root->parameterChanged(3, 0.25f);
        EXPECT_EQ(js("hot.y"), std::to_string(c.top)) << c.cls;
        js("window.removeView(pad);");
    }
}

TEST_F(XYPad, ScriptValuesMoveOnlyTheHotspot) {
    pad("Tall");
    const float before = engine->getParameter(2);
    js("pad.valueX = 0.7;");
    EXPECT_EQ(js("hot.x"), "60");  // centre 70, 20 wide
    EXPECT_EQ(engine->getParameter(2), before);
    EXPECT_EQ(js("calls.length"), "0");
}

TEST_F(XYPad, CornerImagesBlendByDistanceAndOnlyFourSlotsExist) {
    struct Case {
        double x, y;
        float opacities[4];
    };
    // The numbers fit one minus the squared distance to the corner, never below 0. At (1, 0.25),
    // corner 2 at (1, 0) gives 1 - 0.0625 = 0.9375 and corner 3 at (1, 1) gives 1 - 0.5625 =
    // 0.4375.
    const Case cases[] = {
        {0.0, 0.0, {1.0f, 0.0f, 0.0f, 0.0f}},
        {0.5, 0.5, {0.5f, 0.5f, 0.5f, 0.5f}},
        {1.0, 0.25, {0.0f, 0.0f, 0.9375f, 0.4375f}},
    };
    for (const Case& c : cases)
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(CustomXYPad::cornerOpacity(i, c.x, c.y), c.opacities[i]) << c.x << "," << c.y << " #" << i;
    pad("Pad");
    // Indices on both sides of the range 0 to 3, and a valid one with a bitmap name the style does
    // not define, must all pass without a script error.
    for (const char* index : {"-1", "4", "2147483647", "0"})
        EXPECT_EQ(errorOf(std::string("pad.setBitmap(") + index + ", 'Pad.none')"), "no error") << index;
}

} // namespace

} // namespace ZORV_TEST_FILE
