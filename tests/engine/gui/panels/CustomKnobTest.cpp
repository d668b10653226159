// The knob item: gesture values and "whenChanged", end-only notification, the view from a film
// strip, steps and frames below one, the class-wide line widths, the default value, two knobs
// of one parameter, and the drawing and dragging of its vector knob (probed in pixels).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/gui/panels/CustomKnob.h"
#include "engine/gui/panels/VectorKnob.h"
#include "tests/engine/gui/panels/PanelFixture.h"

namespace {

using namespace zorv::gui;
using Halvern::CustomKnob;
using zorv::test::pixelAt;

// Checks knob items made by scripts, mostly by dragging the native object and comparing its value
// with the calls that reached the script and the listener. The style is set before the knobs are
// created, and dragUp then plays a whole gesture of press, move and release. Unless a style sets
// other steps, a knob has 200 of them and a pixel moves it by one, so 20 pixels are worth 0.1; the
// expected values below rest on this. KnobDrawing builds on the same fixture and probes single
// pixels of the rendered knob.
class KnobItem : public zorv::test::PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        initRoot("{}");  // a root without a grid keeps its children where they are
    }
    // Drags the knob from its centre `pixelsUp` pixels up, then releases it.
    static void dragUp(CustomKnob& knob, int pixelsUp, int32_t modifiers = 0) {
        // Moving up lowers y, so the distance is subtracted. The modifiers go with all three
        // events, as if the key were held for the whole drag.
        CPoint from = knob.getViewSize().getCenter();
        CPoint to(from.x, from.y - pixelsUp);
        knob.onMouseDown(from, kLButton | modifiers);
        knob.onMouseMoved(to, kLButton | modifiers);
        knob.onMouseUp(to, kLButton | modifiers);
    }
};

TEST_F(KnobItem, EndOnlyNotificationTellsTheListenerAndTheScriptOnceAtTheEnd) {
    useStyle("EndKnob.size=[50, 50]\n");
    js("var calls = []; var k = new Knob('EndKnob', 3); k.notifyOnEndEditOnly = true;"
       "k.whenChanged = function (v) { calls.push(v.toFixed(3)); }; window.addView(k);");
    auto* knob = native<CustomKnob>("k");
    knob->setValue(0.2f);
    // The old value is set together with the value, so that the gesture alone can count as a
    // change.
    knob->setOldValue(0.2f);
    CPoint from(25, 25), middle(25, 15), to(25, 5);
    knob->onMouseDown(from, kLButton);
    knob->onMouseMoved(middle, kLButton);
    knob->onMouseMoved(to, kLButton);
    EXPECT_EQ(listener.changes, 0);
    EXPECT_EQ(js("calls.length"), "0");
    // The two moves cover 20 pixels from y = 25 to y = 5, which adds 20 / 200 = 0.1 to 0.2.
    EXPECT_FLOAT_EQ(knob->getValue(), 0.3f) << "the drag itself moves the value";
    knob->onMouseUp(to, kLButton);
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(js("calls.join()"), "0.300");
    EXPECT_EQ(js("k.notifyOnEndEditOnly"), "true");
}

TEST_F(KnobItem, AnEqualGestureValueCallsTheScriptButNotTheListener) {
    useStyle("EqualKnob.size=[50, 50]\n");
    js("var calls = []; var k = new Knob('EqualKnob', 3);"
       "k.whenChanged = function (v) { calls.push(v.toFixed(2)); }; window.addView(k);");
    auto* knob = native<CustomKnob>("k");
    knob->setValue(0.5f);
    knob->setOldValue(0.5f);
    // The script hears each gesture value, even one equal to the current 0.5, while the listener
    // hears only a difference. Turning wantChangesNotifications off below silences the script
    // alone: the listener still goes from 1 to 2.
    knob->valueChanged(0.5f);
    EXPECT_EQ(listener.changes, 0);
    EXPECT_EQ(js("calls.join()"), "0.50");
    knob->valueChanged(0.25f);
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(js("calls.join()"), "0.50,0.25");
    js("k.wantChangesNotifications = false;");
    knob->valueChanged(0.75f);
    EXPECT_EQ(listener.changes, 2);
    EXPECT_EQ(js("calls.length"), "2");
}

TEST_F(KnobItem, FilmStripSizesTheViewAndCountsBelowOneAreOne) {
    useStyle("");
    const std::string strip = writeBitmap("skin/strip.png", 30, 300, CColor(0, 0, 255));
    useStyle("StripKnob.backgroundBitmap=" + strip + "\nStripKnob.numFrames=100\nStripKnob.position=[5, 7]\n"
             "NoFrameKnob.backgroundBitmap=" + strip + "\nNoFrameKnob.numFrames=0\nNoFrameKnob.numSteps=0\n"
             "PlainKnob.position=[1, 2]\nPlainKnob.size=[40, 30]\n");
    js("var s = new Knob('StripKnob', -1); window.addView(s); var z = new Knob('NoFrameKnob', -1); window.addView(z);"
       "var p = new Knob('PlainKnob', -1); window.addView(p);");
    auto* strip100 = native<CustomKnob>("s");
    // One frame of the strip gives the view its size: 300 pixels in 100 frames are 3 high, so from
    // (5, 7) the view ends at (35, 10). With numFrames=0 the strip counts as one frame, and the
    // view takes the full 300.
    EXPECT_EQ(strip100->getViewSize(), CRect(5, 7, 35, 10));
    EXPECT_EQ(strip100->getFrameCount(), 100);
    EXPECT_EQ(strip100->getNumSteps(), 200);
    auto* none = native<CustomKnob>("z");
    EXPECT_EQ(none->getViewSize(), CRect(0, 0, 30, 300));
    EXPECT_EQ(none->getNumSteps(), 1);
    none->setValue(0.0f);
    // A step count of 0 is taken as 1, so a single pixel moves the value by 1 / 1, from 0 to 1.
    // Dividing by an unadjusted 0 could not give a usable value, hence the check for NaN.
    dragUp(*none, 1);
    EXPECT_FALSE(std::isnan(none->getValue()));
    EXPECT_FLOAT_EQ(none->getValue(), 1.0f) << "one step of the whole range per pixel";
    EXPECT_EQ(native<CustomKnob>("p")->getViewSize(), CRect(1, 2, 41, 32));
}

TEST_F(KnobItem, LineWidthsWrittenByAScriptReachTheWholeClass) {
    useStyle("WideKnob.size=[50, 50]\nOtherKnob.size=[50, 50]\n");
    js("var a = new Knob('WideKnob', -1); var b = new Knob('WideKnob', -1); var c = new Knob('OtherKnob', -1);"
       "window.addView(a); window.addView(b); window.addView(c);");
    EXPECT_EQ(js("b.arcLineWidth + ',' + b.secondaryArcLineWidth"), "1,0");
    // Writing through a changes the record that both WideKnob items share, so b shows 4 and 2. The
    // knob c is of another class and keeps its width of 1. The secondary width starts at 0, and
    // hasSecondaryArc() is true once it is 2.
    js("a.arcLineWidth = 4; a.secondaryArcLineWidth = 2;");
    EXPECT_EQ(js("b.arcLineWidth + ',' + b.secondaryArcLineWidth + ',' + c.arcLineWidth"), "4,2,1");
    EXPECT_EQ(native<CustomKnob>("b")->getCurrentProperties()->arcLineWidth, 4);
    EXPECT_TRUE(native<CustomKnob>("b")->hasSecondaryArc());
    EXPECT_EQ(errorOf("a.arcLineWidth = 'wide'"), "TypeError: Argument 0: expected int32_t, got string");
}

TEST_F(KnobItem, DefaultValueIsOwnWhenUnboundAndTheRootsWhenBound) {
    useStyle("DefaultKnob.size=[50, 50]\n");
    js("var free = new Knob('DefaultKnob', -1); var bound = new Knob('DefaultKnob', 4);"
       "window.addView(free); window.addView(bound); free.defaultValue = 0.25; bound.defaultValue = 0.25;");
    EXPECT_EQ(js("free.defaultValue + ',' + bound.defaultValue"), "0.25,0");
    auto* knob = native<CustomKnob>("free");
    knob->setValue(0.75f);
    CPoint centre = knob->getViewSize().getCenter();
    // The returned code tells the caller that the click is finished, so no move or release has to
    // follow.
    EXPECT_EQ(knob->onMouseDown(centre, kLButton | kControl), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.25f) << "Ctrl-click resets to the default";
}

TEST_F(KnobItem, TwoKnobsOfOneParameterFollowEachOther) {
    useStyle("TwinKnob.size=[50, 50]\n");
    js("var calls = 0; var a = new Knob('TwinKnob', 3); var b = new Knob('TwinKnob', 3);"
       "b.whenChanged = function () { calls++; }; window.addView(a); window.addView(b);");
    initRoot();
    auto* a = native<CustomKnob>("a");
    a->setValue(0.5f);
    a->setOldValue(0.5f);
    // The drag takes a from 0.5 to 0.6, and b, on the same parameter 3, must follow. One change
    // reaches the listener for the pair, not one for each knob.
    dragUp(*a, 20);
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(listener.lastTag, 3);
    EXPECT_FLOAT_EQ(native<CustomKnob>("b")->getValue(), 0.6f);
    EXPECT_EQ(js("calls"), "0") << "the other knob is set without telling anyone";
}

TEST_F(KnobItem, DragsMoveByStepsAndShiftByTenthSteps) {
    useStyle("DragKnob.size=[50, 50]\n");
    js("var k = new Knob('DragKnob', -1); window.addView(k);");
    auto* knob = native<CustomKnob>("k");
    knob->setValue(0.5f);
    dragUp(*knob, 20);
    // 20 pixels of 200 steps add 0.1. With Shift each pixel is worth a tenth of a step, so the
    // same drag adds 0.01.
    EXPECT_NEAR(knob->getValue(), 0.6f, 1e-6);
    dragUp(*knob, 20, kShift);
    EXPECT_NEAR(knob->getValue(), 0.61f, 1e-6);
}

// ---- drawing --------------------------------------------------------------------------------

class KnobDrawing : public KnobItem {
protected:
    // The bitmap is 100 by 100 like the knobs in these tests, so view coordinates are pixel
    // coordinates. Pixels the knob leaves alone are expected to be white.
    SharedPointer<CBitmap> draw(const char* global) {
        auto* knob = native<CustomKnob>(global);
        return render(100, 100, [knob](CDrawContext* context) { knob->draw(context); });
    }
    // The limits leave room for anti-aliased edges, where red is mixed with the white behind it.
    static bool isRed(const CColor& c) { return c.red > 200 && c.green < 80 && c.blue < 80; }
};

TEST_F(KnobDrawing, ArcsOfEachModeCoverTheirSweep) {
    useStyle("ArcKnob.size=[100, 100]\nArcKnob.arcColor=#ff0000\nArcKnob.arcLineWidth=4\n"
             "ArcKnob.arcInsetX=10\nArcKnob.arcInsetY=10\n");
    js("var k = new Knob('ArcKnob', -1); window.addView(k);");
    // Points on the arc (radius 40 round the centre): left, 30 degrees left of the top, top, 30
    // degrees right of the top, right.
    const int points[5][2] = {{10, 50}, {30, 15}, {50, 10}, {70, 15}, {90, 50}};
    struct Case {
        int mode;
        float value;
        const char* drawn;  // per point: 1 red, 0 white, - not probed
    };
    // Mode 0 fills from the left end, so value 1 covers all five points. Mode 1 fills from the top
    // towards the value: 0.75 reaches past 30 degrees right of the top but not to the right end,
    // and 0.25 mirrors that. The top itself is where the mode 1 arc begins, so it is not probed
    // there.
    const Case cases[] = {{0, 0.0f, "00000"}, {0, 1.0f, "11111"},  {1, 0.5f, "00-00"},
                          {1, 0.75f, "00-10"}, {1, 0.25f, "01-00"}, {2, 0.5f, "00100"}};
    for (const Case& c : cases) {
        js("k.knobMode = " + std::to_string(c.mode) + "; k.value = " + std::to_string(c.value) + ";");
        const auto bitmap = draw("k");
        for (int i = 0; i < 5; ++i) {
            const CColor pixel = pixelAt(*bitmap, points[i][0], points[i][1]);
            if (c.drawn[i] == '1') {
                EXPECT_TRUE(isRed(pixel)) << c.mode << " " << c.value << " point " << i << " " << pixel;
            } else if (c.drawn[i] == '0') {
                EXPECT_EQ(pixel, kWhiteCColor) << c.mode << " " << c.value << " point " << i;
            }
        }
    }
    EXPECT_FALSE(isRed(pixelAt(*draw("k"), 50, 90))) << "never below the centre";
}

TEST_F(KnobDrawing, MarkRunsFromItsInnerToItsOuterRadius) {
    // The arc width is 0 so that only the mark can colour the probed pixels. At value 0.5 the mark
    // points straight up, so each probe at x = 50 has the radius 50 - y. The probes fit a mark
    // from radius 15, half of its length of 30, out to 30.
    useStyle("MarkKnob.size=[100, 100]\nMarkKnob.arcLineWidth=0\nMarkKnob.markColor=#ff0000\nMarkKnob.markWidth=2\n"
             "MarkKnob.markLength=30\nMarkKnob.markLengthCoeff=0.5\n");
    js("var k = new Knob('MarkKnob', -1); window.addView(k); k.value = 0.5;");
    const auto bitmap = draw("k");
    EXPECT_EQ(pixelAt(*bitmap, 50, 40), kWhiteCColor) << "radius 10";
    EXPECT_TRUE(isRed(pixelAt(*bitmap, 50, 33))) << "radius 17";
    EXPECT_TRUE(isRed(pixelAt(*bitmap, 50, 22))) << "radius 28";
    EXPECT_EQ(pixelAt(*bitmap, 50, 17), kWhiteCColor) << "radius 33";
}

// A string literal cannot be a template argument, so the class name is a named array with static
// storage.
constexpr char kBareKnobClass[] = "BareVectorKnob";

TEST_F(KnobDrawing, TheBareKnobReadsItsTemplateClassWithItsOwnDefaults) {
    useStyle("BareVectorKnob.position=[3, 4]\nBareVectorKnob.size=[20, 30]\nBareVectorKnob.arcColor.hover=#00ff00\n");
    auto knob = makeOwned<Halvern::VectorKnob<kBareKnobClass>>(nullptr, 0);
    EXPECT_EQ(knob->getViewSize(), CRect(3, 4, 23, 34));
    const auto* plain = knob->getProperties("default");
    // A variant has a record only if the style names it: arcColor.hover creates "hover", while
    // "selected" has no key and gives null.
    const auto* hover = knob->getProperties("hover");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(hover, nullptr);
    EXPECT_EQ(knob->getProperties("selected"), nullptr);
    EXPECT_EQ(plain->arcColor, CColor(255, 255, 255, 0));
    EXPECT_EQ(plain->markLength, 0);
    EXPECT_EQ(plain->arcLineWidth, 1);
    EXPECT_EQ(plain->dragDirection, 2);
    EXPECT_EQ(hover->arcColor, CColor(0, 255, 0, 255));
    EXPECT_TRUE(knob->isTypeOf("VectorKnob"));
    // The knob item of the same keys has its own defaults.
    js("var k = new Knob('BareItemKnob', -1);");
    const auto* item = native<CustomKnob>("k")->getCustomProperties("default");
    EXPECT_EQ(item->arcColor, CColor(255, 255, 255, 255));
    EXPECT_EQ(item->markLength, 1);
    EXPECT_EQ(item->discFrameColor, CColor(255, 255, 255, 0));
    // This knob was never added to the window, so the script destroys it itself.
    js("k.destroy();");
}

} // namespace
