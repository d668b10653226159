// The film-strip button items: frame stepping, radio groups (independent and shared-value, with
// depth), kick buttons, right presses, the mouse-sensitive inset, the hover bitmap, the frame
// count rule, and the collection of kick buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/panels/CustomContainer.h"
#include "engine/gui/panels/GenericCustomButton.h"
#include "framework/gui/toolkit/CFrame.h"
#include "tests/engine/gui/panels/PanelFixture.h"

namespace {

using namespace zorv::gui;
using Halvern::CustomButton;
using Halvern::CustomKickButton;

class ButtonItem : public zorv::test::PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        initRoot("{}");  // a root without a grid keeps its children where they are
    }
    // A style with a 20-wide strip of `frames` frames 20 high for each class named.
    void styleStrips(int frames, const std::vector<std::string>& classes, const std::string& extra = "") {
        useStyle("");
        const std::string strip =
            writeBitmap("skin/strip" + std::to_string(frames) + ".png", 20, 20 * frames, CColor(0, 0, 255));
        std::string text = extra;
        for (const auto& cls : classes)
            text += cls + ".backgroundBitmap=" + strip + "\n" + cls + ".numFrames=" + std::to_string(frames) + "\n";
        useStyle(text);
    }
    // A log of the set, unset and change callbacks of buttons b0, b1, ... in the script array `list`.
    void logCallbacks(const char* list) {
        // Call this after the starting values are set: it begins an empty log, so the entries then
        // come from what the test itself does. The number in an entry is the index in the array,
        // so a click on b[1] logs click1.
        js(std::string("var log = []; ") + list + ".forEach(function (b, i) {"
           "b.whenSet = function () { log.push('set' + i); }; b.whenUnset = function () { log.push('unset' + i); };"
           "b.whenChanged = function () { log.push('changed' + i); };"
           "b.whenClick = function () { log.push('click' + i); }; });");
    }
    // The event goes straight to the view, without hit testing by a frame, so a button need not be
    // attached to one.
    static void press(CView* view, int32_t buttons) {
        CPoint where = view->getViewSize().getCenter();
        view->onMouseDown(where, buttons);
    }
    static void release(CView* view, int32_t buttons) {
        CPoint where = view->getViewSize().getCenter();
        view->onMouseUp(where, buttons);
    }
};

TEST_F(ButtonItem, ClicksStepThroughTheFrames) {
    styleStrips(2, {"TwoFrames"});
    js("var two = new Button('TwoFrames', 3); window.addView(two); two.value = 0;");
    logCallbacks("[two]");
    std::string values;
    for (int i = 0; i < 3; ++i)
        values += js("two.click(); two.value") + " ";
    EXPECT_EQ(values, "1 0 1 ");
    // Within one click the order is whenClick, then whenSet or whenUnset by the new value, then
    // whenChanged. The second click goes from 1 back to 0 and so logs unset0.
    EXPECT_EQ(js("log.join()"), "click0,set0,changed0,click0,unset0,changed0,click0,set0,changed0");
    EXPECT_EQ(listener.changes, 3);
    styleStrips(4, {"FourFrames"});
    js("var four = new Button('FourFrames', -1); window.addView(four);");
    EXPECT_EQ(native<CustomButton>("four")->getViewSize(), CRect(0, 0, 20, 20));
    values = js("four.value.toFixed(3)") + " ";
    // Frame n of 4 stands for n / 3, so the steps are 0, 0.333, 0.667 and 1; the fourth click
    // wraps from the last frame to the first.
    for (int i = 0; i < 4; ++i)
        values += js("four.click(); four.value.toFixed(3)") + " ";
    EXPECT_EQ(values, "0.000 0.333 0.667 1.000 0.000 ");
}

TEST_F(ButtonItem, AnIndependentRadioGroupKeepsOneSet) {
    styleStrips(2, {"Radio"}, "Radio.radioGroup=g\n");
    js("var p = new Panel('RadioPanel'); window.addView(p); var b = [];"
       "for (var i = 0; i < 3; i++) { b.push(new Button('Radio', 5)); p.addView(b[i]); b[i].value = 0; }");
    logCallbacks("b");
    js("b[1].click();");
    EXPECT_EQ(js("b[0].value + ',' + b[1].value + ',' + b[2].value"), "0,1,0");
    // The siblings hear whenUnset although they were already 0, and only after the clicked
    // button's own whenSet. No whenChanged is logged for a radio click, unlike for the plain
    // button above.
    EXPECT_EQ(js("log.join()"), "click1,set1,unset0,unset2");
    const int heard = listener.changes;
    // A second click on the set button must not clear it, or the group would be left with none
    // set. The click itself is still reported, but no set, unset or listener change follows.
    js("log = []; b[1].click();");
    EXPECT_EQ(js("b[1].value"), "1") << "a set radio toggle stays set";
    EXPECT_EQ(js("log.join()"), "click1");
    EXPECT_EQ(listener.changes, heard);
}

TEST_F(ButtonItem, RadioKickButtonsSetOneAndUnsetTheOthers) {
    styleStrips(2, {"RadioKick"}, "RadioKick.radioGroup=k\n");
    js("var p = new Panel('KickPanel'); window.addView(p); var k = [];"
       "for (var i = 0; i < 3; i++) { k.push(new KickButton('RadioKick', -1)); p.addView(k[i]); }"
       "k[0].value = 1; k[2].value = 1;");
    logCallbacks("k");
    // native looks up a script variable by name, so the array element needs a global of its own.
    js("var second = k[1];");
    auto* button = native<CustomKickButton>("second");
    ASSERT_NE(button, nullptr);
    // The press sets this button and clears the two that started at 1; the release only closes the
    // edit. A kick button outside a group falls back to 0 on release, as the next test shows.
    press(button, kLButton);
    EXPECT_EQ(js("k[0].value + ',' + k[1].value + ',' + k[2].value"), "0,1,0");
    EXPECT_EQ(js("log.join()"), "click1,set1,unset0,unset2");
    EXPECT_TRUE(button->isEditing());
    release(button, kLButton);
    EXPECT_FALSE(button->isEditing());
    EXPECT_EQ(js("k[1].value"), "1") << "a radio kick button stays set after release";
}

TEST_F(ButtonItem, KickButtonIsSetWhileHeldAndIgnoresTheRightButton) {
    styleStrips(2, {"Kick"});
    js("var log = []; var k = new KickButton('Kick', 6); window.addView(k); k.value = 0;"
       "k.whenRightClick = function () { log.push('right'); }; k.whenSet = function () { log.push('set'); };"
       "k.whenUnset = function () { log.push('unset'); };");
    auto* kick = native<CustomKickButton>("k");
    press(kick, kRButton);
    EXPECT_FALSE(kick->isEditing()) << "a right press opens no edit";
    EXPECT_EQ(js("log.join() + ',' + k.value"), "right,0");
    press(kick, kLButton);
    EXPECT_EQ(js("k.value"), "1");
    release(kick, kLButton);
    EXPECT_EQ(js("log.join() + ',' + k.value"), "right,set,unset,0");
    // The two changes are to 1 on the left press and back to 0 on its release. The right press
    // adds none.
    EXPECT_EQ(listener.changes, 2);
}

TEST_F(ButtonItem, SharedValueRadioButtonsSplitTheRange) {
    useStyle("");
    std::string text;
    const std::string strip = writeBitmap("skin/shared.png", 20, 40, CColor(0, 0, 255));
    for (int i = 0; i < 4; ++i) {
        const std::string cls = "Shared" + std::to_string(i);
        text += cls + ".backgroundBitmap=" + strip + "\n" + cls + ".radioGroup=s\n" + cls + ".radioSize=4\n" + cls +
                ".radioIndex=" + std::to_string(i) + "\n";
    }
    useStyle(text);
    js("var p = new Panel('SharedPanel'); window.addView(p); var s = [];"
       "for (var i = 0; i < 4; i++) { s.push(new Button('Shared' + i, -1)); p.addView(s[i]); }");
    js("var third = s[2];");
    auto* third = native<CustomButton>("third");
    // Button 2 of 4 owns 0.5 up to but not including 0.75, and its set value is the middle, (2 +
    // 0.5) / 4 = 0.625. So 0.6 shows frame 1, and 0.75 already belongs to button 3.
    EXPECT_FLOAT_EQ(third->frameToValue(1), 0.625f);
    EXPECT_EQ(third->valueToFrame(0.6f), 1);
    EXPECT_EQ(third->valueToFrame(0.75f), 0);
    js("s[2].click();");
    // One click gives the whole group the same number; which button looks set follows from the
    // value alone: 0.625 * 4 = 2.5, so index 2. That gives the frames 0010 below.
    EXPECT_EQ(js("s.map(function (b) { return b.value; }).join()"), "0.625,0.625,0.625,0.625");
    std::string frames;
    for (int i = 0; i < 4; ++i) {
        js("var b" + std::to_string(i) + " = s[" + std::to_string(i) + "];");
        frames += std::to_string(native<CustomButton>(("b" + std::to_string(i)).c_str())->getFrame());
    }
    EXPECT_EQ(frames, "0010");
    js("var last = s[3];");
    // The top range is closed at its upper end; under the half-open rule of the third button, 1.0
    // would light no button.
    EXPECT_EQ(native<CustomButton>("last")->valueToFrame(1.0f), 1) << "the last button takes 1 itself";
}

TEST_F(ButtonItem, RadioDepthReachesSiblingPanelsButNoDeeper) {
    styleStrips(2, {"Deep"}, "Deep.radioGroup=d\nDeep.radioDepth=1\n");
    // left and right share the parent outer, and inner lies inside right. From a, a depth of 1
    // goes up to outer and down into right, which clears b; c in inner is out of reach and keeps
    // its 1.
    js("var outer = new Panel('DeepOuter'); window.addView(outer);"
       "var left = new Panel('DeepLeft'); var right = new Panel('DeepRight'); var inner = new Panel('DeepInner');"
       "outer.addView(left); outer.addView(right); right.addView(inner);"
       "var a = new Button('Deep', -1); var b = new Button('Deep', -1); var c = new Button('Deep', -1);"
       "left.addView(a); right.addView(b); inner.addView(c); b.value = 1; c.value = 1; a.click();");
    EXPECT_EQ(js("a.value + ',' + b.value + ',' + c.value"), "1,0,1");
}

TEST_F(ButtonItem, MouseableAreaIsInsetOnceAttached) {
    useStyle("");
    const std::string strip = writeBitmap("skin/inset.png", 40, 40, CColor(0, 0, 255));
    useStyle("Inset.backgroundBitmap=" + strip + "\nInset.mouseableAreaInset=[4, 2]\nInset.position=[10, 10]\n");
    auto frame = makeOwned<CFrame>(CRect(0, 0, 300, 300), nullptr);
    root->setViewSize(CRect(0, 0, 300, 300));
    frame->addView(root);
    js("var log = []; var b = new Button('Inset', -1); window.addView(b);"
       "b.whenClick = function () { log.push('click'); };");
    auto* button = native<CustomButton>("b");
    // The style gives no numFrames, yet the 40 by 40 strip yields a view 20 high: the frame count
    // defaults to 2.
    EXPECT_EQ(button->getViewSize(), CRect(10, 10, 50, 30));
    // The inset takes 4 off left and right and 2 off top and bottom: 10 + 4 = 14, 50 - 4 = 46, 10
    // + 2 = 12 and 30 - 2 = 28.
    EXPECT_EQ(button->getMouseableArea(), CRect(14, 12, 46, 28));
    // These points lie inside the view but left of, above and right of its mouseable area. They go
    // through the frame, so that the button is hit or missed by position.
    for (const CPoint& p : {CPoint(12, 20), CPoint(20, 11), CPoint(47, 20)}) {
        CPoint where = p;
        frame->onMouseDown(where, kLButton);
        frame->onMouseUp(where, kLButton);
    }
    EXPECT_EQ(js("log.length"), "0");
    CPoint inside(30, 20);
    frame->onMouseDown(inside, kLButton);
    EXPECT_EQ(js("log.length + ',' + b.value"), "1,1");
    // The frame is local to this test and the root is not, so the root is taken out before the
    // frame goes.
    frame->removeView(root, false);
}

TEST_F(ButtonItem, HoverShowsOnlyAHoverBitmap) {
    useStyle("");
    const std::string plain = writeBitmap("skin/plain.png", 20, 40, CColor(0, 0, 255));
    const std::string hover = writeBitmap("skin/hover.png", 20, 40, CColor(0, 255, 0));
    useStyle("NoHover.backgroundBitmap=" + plain + "\nWithHover.backgroundBitmap=" + plain +
             "\nWithHover.backgroundBitmap.hover=" + hover + "\nUnhovered.backgroundBitmap=" + plain +
             "\nUnhovered.hasHover=false\n");
    js("var n = new Button('NoHover', -1); var w = new Button('WithHover', -1); var u = new Button('Unhovered', -1);"
       "window.addView(n); window.addView(w); window.addView(u);");
    for (const char* name : {"n", "w", "u"}) {
        auto* button = native<CustomButton>(name);
        EXPECT_NE(button->getBitmap(), nullptr) << name;
        CPoint where(1, 1);
        button->onMouseEntered(where, 0);
    }
    EXPECT_EQ(native<CustomButton>("n")->getBitmap(), nullptr) << "no hover entry: nothing while hovered";
    EXPECT_NE(native<CustomButton>("w")->getBitmap(), nullptr);
    // u has hover turned off and still shows the plain strip, so the comparison proves that w
    // changed to another bitmap.
    EXPECT_NE(native<CustomButton>("w")->getBitmap(), native<CustomButton>("u")->getBitmap());
    EXPECT_NE(native<CustomButton>("u")->getBitmap(), nullptr) << "no hover look at all";
    // A forced variant wins over hovering, which has not ended. The equality also needs both
    // classes to get the same bitmap object for one file.
    js("w.variant = 'default';");
    EXPECT_EQ(native<CustomButton>("w")->getBitmap(), native<CustomButton>("u")->getBitmap());
}

TEST_F(ButtonItem, FewerThanTwoFramesShowFrameZero) {
    useStyle("");
    const std::string strip = writeBitmap("skin/short.png", 20, 40, CColor(0, 0, 255));
    useStyle("ZeroFrames.backgroundBitmap=" + strip + "\nZeroFrames.numFrames=0\n"
             "OneFrame.backgroundBitmap=" + strip + "\nOneFrame.numFrames=1\n");
    js("var z = new Button('ZeroFrames', -1); var o = new Button('OneFrame', -1); window.addView(z); window.addView(o);"
       "var n = new Button('NoBitmapButton', -1); window.addView(n);");
    // Counts 0 and 1 behave alike. Spacing values by 1 / (count - 1) makes no sense here, so both
    // conversions answer 0 and a click leaves the value alone. The view keeps the full strip
    // height of 40.
    for (const char* name : {"z", "o"}) {
        auto* button = native<CustomButton>(name);
        EXPECT_EQ(button->getViewSize(), CRect(0, 0, 20, 40)) << name;
        EXPECT_EQ(button->getFrameCount(), 1) << name;
        EXPECT_EQ(button->valueToFrame(0.7f), 0) << name;
        EXPECT_EQ(button->frameToValue(1), 0.0f) << name;
        EXPECT_EQ(js(std::string(name) + ".click(); " + name + ".value"), "0") << name;
    }
    EXPECT_EQ(native<CustomButton>("n")->getViewSize(), CRect(0, 0, 1, 1));
}

TEST_F(ButtonItem, KickButtonsAreCollectedTwoLevelsDeep) {
    styleStrips(2, {"Collected"});
    // top holds k1, p, toggle and k3; p holds k2 and q; q holds k4. The search enters p but not q,
    // so k4 is left out, and toggle is no kick button.
    js("var top = new Panel('CollectTop'); var p = new Panel('CollectP'); var q = new Panel('CollectQ');"
       "var k1 = new KickButton('Collected', -1); var k2 = new KickButton('Collected', -1);"
       "var k3 = new KickButton('Collected', -1); var k4 = new KickButton('Collected', -1);"
       "var toggle = new Button('Collected', -1);"
       "top.addView(k1); top.addView(p); p.addView(k2); p.addView(q); q.addView(k4); top.addView(toggle);"
       "top.addView(k3); window.addView(top);");
    auto* top = dynamic_cast<CViewContainer*>(native("top")->getView());
    ASSERT_NE(top, nullptr);
    // The text pairs an index with a name, so it shows both order and place in the list. An entry
    // that matches no name, such as a null pointer, leaves no trace.
    const auto names = [this](const std::vector<CustomKickButton*>& list) {
        std::string text;
        for (const char* name : {"k1", "k2", "k3", "k4"})
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i] == native<CustomKickButton>(name))
                    text += std::to_string(i) + name + " ";
        return text;
    };
    std::vector<CustomKickButton*> list;
    EXPECT_EQ(Halvern::collectKickButtons(top, list, true), 3);
    EXPECT_EQ(names(list), "0k1 1k2 2k3 ");
    // The null entry stands for earlier contents: the call appends after it and returns the size
    // of the list, 1 + 2 = 3. With false, p is not entered, so k2 is missing.
    list.assign(1, nullptr);
    EXPECT_EQ(Halvern::collectKickButtons(top, list, false), 3) << "counting what was in the list";
    EXPECT_EQ(names(list), "1k1 2k3 ");
}

} // namespace
