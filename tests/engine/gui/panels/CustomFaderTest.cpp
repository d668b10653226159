// The fader item: its steps, the scaled strip values, the default handle range, its default
// value, and "whenChanged" for user changes only.
#include <gtest/gtest.h>

#include "engine/gui/panels/CustomFader.h"
#include "tests/engine/gui/panels/PanelFixture.h"

namespace {

using namespace zorv::gui;
using Halvern::CustomFader;

// Checks fader items that a script creates from style text and the test then reads or drives as
// native objects. Each test sets its style before creating the faders that use it, and uses its
// own class names, because the property records are kept per class in a registry. Mouse calls on
// the native fader play the user, while assignments in a script play the program, and the tests
// compare what each of them reports to the script and to the listener.
class FaderItem : public zorv::test::PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        initRoot("{}");  // a root without a grid keeps its children where they are
    }
};

TEST_F(FaderItem, StepsAndHandleRangeDefaultFromTheStyle) {
    useStyle("PlainFader.size=[120, 20]\nSteppedFader.size=[120, 20]\nSteppedFader.numSteps=5\n"
             "SteppedFader.bipolar=true\nRangedFader.size=[120, 20]\nRangedFader.handleRange.position=[10, 2]\n"
             "RangedFader.handleRange.size=[100, 16]\n");
    js("var p = new Fader('PlainFader', -1); var s = new Fader('SteppedFader', -1); var r = new Fader('RangedFader', -1);"
       "window.addView(p); window.addView(s); window.addView(r);");
    auto* plain = native<CustomFader>("p");
    EXPECT_EQ(plain->getNumSteps(), 0);
    EXPECT_FALSE(plain->isBipolar());
    EXPECT_EQ(plain->getViewSize(), CRect(0, 0, 120, 20));
    EXPECT_EQ(plain->getGlobalProperties()->handleRange, CRect(0, 0, 120, 20)) << "the whole view";
    EXPECT_EQ(plain->getGlobalProperties()->stripWidth, 4);
    EXPECT_EQ(plain->getCurrentProperties()->fillColor, CColor(255, 255, 255, 255));
    auto* stepped = native<CustomFader>("s");
    EXPECT_EQ(stepped->getNumSteps(), 5);
    EXPECT_TRUE(stepped->isBipolar());
    // The range is given as position and size: 10 + 100 = 110 and 2 + 16 = 18 make the right and
    // bottom edges.
    EXPECT_EQ(native<CustomFader>("r")->getGlobalProperties()->handleRange, CRect(10, 2, 110, 18));
    // One global record per class, apart from the per-variant records.
    using Record = const Halvern::Named::NamedProperties*;
    // The registry key is the class name followed by the variant name, with a "g" in front for the
    // global record. Both pointers are converted to the common base type first, so that the
    // comparison is between the same kind of address.
    auto& registry = Halvern::Named::Registry::instance();
    EXPECT_EQ(registry.find("gPlainFaderdefault"),
              static_cast<Record>(static_cast<const CustomFader::CustomGlobalProperties*>(plain->getGlobalProperties())));
    EXPECT_EQ(registry.find("PlainFaderdefault"),
              static_cast<Record>(static_cast<const CustomFader::CustomProperties*>(plain->getCurrentProperties())));
}

TEST_F(FaderItem, StripValuesFollowTheGuiScale) {
    useStyle("ScaledFader.size=[120, 20]\nScaledFader.stripWidth=3\nScaledFader.stripOffset=-1\n"
             "ScaledFader.stripInset=2\n");
    // The scale is shared by the whole program, so it is put back to 1 right after the fader is
    // made. The record keeps its scaled values: 3, -1 and 2 become 6, -2 and 4.
    Halvern::GuiProperties::setScaling("", 2.0f);
    js("var f = new Fader('ScaledFader', -1); window.addView(f);");
    const auto* global = native<CustomFader>("f")->getGlobalProperties();
    Halvern::GuiProperties::setScaling("", 1.0f);
    EXPECT_EQ(global->stripWidth, 6);
    EXPECT_EQ(global->stripOffset, -2);
    EXPECT_EQ(global->stripInset, 4);
}

TEST_F(FaderItem, UserChangesCallTheScriptAndScriptChangesDoNot) {
    useStyle("DragFader.size=[120, 20]\n");
    js("var calls = []; var f = new Fader('DragFader', 3); f.whenChanged = function (v) { calls.push(v); };"
       "window.addView(f); f.value = 0.25;");
    EXPECT_EQ(js("calls.length"), "0");
    EXPECT_EQ(listener.changes, 0);
    auto* fader = native<CustomFader>("f");
    // The press and the release happen at one point, and together they must make one call, not
    // two.
    CPoint where(60, 10);
    fader->onMouseDown(where, kLButton);
    fader->onMouseUp(where, kLButton);
    EXPECT_EQ(js("calls.length"), "1");
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(js("calls[0] === f.value"), "true");
    js("f.wantChangesNotifications = false;");
    fader->onMouseDown(where, kLButton);
    EXPECT_EQ(js("calls.length"), "1");
}

TEST_F(FaderItem, DefaultValueIsOwnWhenUnboundAndTheRootsWhenBound) {
    useStyle("ResetFader.size=[120, 20]\n");
    js("var free = new Fader('ResetFader', -1); var bound = new Fader('ResetFader', 2);"
       "window.addView(free); window.addView(bound); free.defaultValue = 0.75; bound.defaultValue = 0.75;");
    // The write to the bound fader has no effect: it reads 0 from the root, while the unbound one
    // keeps its own 0.75.
    EXPECT_EQ(js("free.defaultValue + ',' + bound.defaultValue"), "0.75,0");
    auto* fader = native<CustomFader>("free");
    fader->setValue(0.1f);
    CPoint where(5, 5);
    fader->onMouseDown(where, kLButton | kControl);
    EXPECT_FLOAT_EQ(fader->getValue(), 0.75f) << "Ctrl-click resets to the default";
}

} // namespace
