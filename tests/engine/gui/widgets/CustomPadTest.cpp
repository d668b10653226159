// The note pad: lit by the engine's held note with the velocity as opacity, quiet for unchanged
// states, presses reported to scripts only, the note as a signed byte, the pad-learned notice,
// and its drawing (probed in pixels), the lit pad's selected background colour among it.
#include <gtest/gtest.h>

#include <string>

#include "engine/gui/widgets/CustomPad.h"
#include "tests/engine/gui/widgets/KeyboardFixture.h"
#include "tests/framework/gui/toolkit/GuiTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::gui;
using Dvk::CustomPad;

// Sets up a pad as the script global `pad` with a global `log` that collects callback names in the
// order they fire. Tests light the pad through a shown engine state or through its mouse handlers,
// then compare the log, the level and the centre pixel.
class PadWidget : public KeyboardFixture {
protected:
    // A 20 x 20 pad of the class `cls`: white background, a blue bitmap under the key "lit" as
    // its active background. Style records live for the process: every test has its own class.
    CustomPad* addPad(const std::string& cls) {
        useStyle("");
        const std::string back = writeBitmap("skin/pad.png", 20, 20, CColor(255, 255, 255));
        const std::string lit = writeBitmap("skin/lit.png", 20, 20, CColor(0, 0, 255));
        useStyle(cls + ".backgroundBitmap=" + back + "\n" + cls + ".lit=" + lit + "\n");
        // Each callback pushes its own name. The function passed to forEach gives every callback a
        // separate n; a plain loop over a shared variable would make all of them log the last
        // name.
        js("var pad = new Pad('" + cls + "'); window.addView(pad); pad.note = 36; pad.activeBackground = 'lit';"
           "var log = []; ['whenTriggered', 'whenReleased', 'whenSet', 'whenUnset', 'whenPadLearned', 'whenClick']"
           ".forEach(function (n) { pad[n] = function () { log.push(n); }; });");
        auto* pad = native<CustomPad>("pad");
        EXPECT_NE(pad, nullptr);
        return pad;
    }
    // Draws the pad afresh into a 20 x 20 picture and reads its middle pixel, so the result shows
    // the state at the time of the call.
    static CColor centre(CustomPad& pad) {
        auto picture = render(20, 20, [&](CDrawContext* context) { pad.draw(context); });
        return pixelAt(*picture, 10, 10);
    }
};

TEST_F(PadWidget, HeldNoteLightsThePadWithTheVelocityAsOpacity) {
    CustomPad* pad = addPad("PadA");
    showHeld({{36, 64}});
    EXPECT_TRUE(pad->isTriggered());
    EXPECT_FLOAT_EQ(pad->getLevel(), 64.0f / 127.0f);
    EXPECT_EQ(pad->getVariantName(), "selected");
    // The blue covers white with an opacity of 64 / 127, about 0.504, so red falls from 255 to
    // about 126.5; the tolerance of 2 takes up rounding.
    EXPECT_NEAR(centre(*pad).red, 255 * (1.0 - 64.0 / 127.0), 2.0) << "half-lit blue over white";
    showHeld({{36, 64}, {40, 100}});
    EXPECT_EQ(js("log.join()"), "whenTriggered") << "an unchanged note calls nothing";
    showHeld({});
    EXPECT_EQ(js("log.join()"), "whenTriggered,whenReleased");
    EXPECT_EQ(pad->getLevel(), 0.0f);
    EXPECT_EQ(centre(*pad).red, 255);

    // Without the velocity as opacity, a held note counts as full level: velocity 64 now gives 1.0
    // and the blue hides the white, so red is 0.
    js("pad.useAlphaVelocity = false;");
    showHeld({{36, 64}});
    EXPECT_EQ(pad->getLevel(), 1.0f);
    EXPECT_EQ(centre(*pad).red, 0);
}

TEST_F(PadWidget, AClickLightsThePadWithoutPlayingAndTheEngineStateReleasesIt) {
    CustomPad* pad = addPad("PadB");
    CPoint where(10, 10);
    // A right click is refused and leaves the pad dark; shift with the left button is taken like a
    // plain click.
    EXPECT_EQ(pad->onMouseDown(where, kRButton), kMouseEventNotHandled);
    EXPECT_EQ(pad->onMouseDown(where, kLButton | kShift), kMouseEventHandled);
    // A click has no velocity, so the pad goes to full level.
    EXPECT_EQ(pad->getLevel(), 1.0f);
    EXPECT_EQ(js("log.join()"), "whenSet") << "the container's click callback is replaced";
    // A block is rendered first, so that a note played by the click would have reached the engine
    // before the checks.
    renderBlocks(1);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(engine->getKeyboardState()->isKeyDown(36));
    // A state without the note also puts out a pad lit by the mouse. It reports whenReleased,
    // while letting go of the button, further down, reports whenUnset.
    showHeld({});
    EXPECT_FALSE(pad->isTriggered());
    EXPECT_EQ(js("log.join()"), "whenSet,whenReleased");
    pad->onMouseDown(where, kLButton);
    pad->onMouseUp(where, kLButton);
    EXPECT_EQ(js("log.join()"), "whenSet,whenReleased,whenSet,whenUnset");
}

TEST_F(PadWidget, ALitPadTakesTheSelectedBackgroundColour) {
    // No bitmaps: the background colours show; grey dark, green lit.
    useStyle("PadD.size=20x20\nPadD.backgroundColor=#808080\nPadD.backgroundColor.selected=#00ff00\n");
    js("var pad = new Pad('PadD'); window.addView(pad); pad.note = 36;");
    CustomPad* pad = native<CustomPad>("pad");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(centre(*pad), CColor(128, 128, 128));
    showHeld({{36, 100}});
    // Velocity 100 still gives the pure green: the selected colour is not blended by velocity.
    EXPECT_EQ(centre(*pad), CColor(0, 255, 0)) << "held note";
    showHeld({});
    EXPECT_EQ(centre(*pad), CColor(128, 128, 128)) << "released";
    CPoint where(10, 10);
    pad->onMouseDown(where, kLButton);
    EXPECT_EQ(centre(*pad), CColor(0, 255, 0)) << "pressed";
    pad->onMouseUp(where, kLButton);
    EXPECT_EQ(centre(*pad), CColor(128, 128, 128)) << "let go";
}

TEST_F(PadWidget, NoteIsASignedByteAndOnlyNotesInRangeFollowTheEngine) {
    CustomPad* pad = addPad("PadC");
    // The note keeps its low 8 bits, read as signed: 200 - 256 is -56, and 256 leaves 0.
    const std::pair<const char*, const char*> cases[] = {{"200", "-56"}, {"127", "127"}, {"-1", "-1"}, {"256", "0"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(js(std::string("pad.note = ") + in + "; pad.note"), out) << in;
    js("pad.note = 200;");
    Halvern::MidiKeyboardState all;
    // All 128 keys are down, so any match at all would light the pad; -56 lies outside 0 to 127
    // and must find none.
    for (int n = 0; n < 128; ++n)
        all.setKey(n, 100);
    hub->keyboardStateChanged.raise(all);
    EXPECT_FALSE(pad->isTriggered());
    EXPECT_EQ(js("log.join()"), "");
}

TEST_F(PadWidget, PadLearnedReachesThePadWhoseNameMatchesExactly) {
    addPad("PadD");
    EXPECT_EQ(js("pad.internalPad"), "");
    hub->padLearned.raise("");
    EXPECT_EQ(js("log.join()"), "whenPadLearned") << "two empty names match";
    js("pad.internalPad = 'kick'; log = [];");
    // A longer name and a different case both fail, so neither a prefix nor a case-blind
    // comparison would pass.
    hub->padLearned.raise("kick2");
    hub->padLearned.raise("Kick");
    EXPECT_EQ(js("log.join()"), "");
    hub->padLearned.raise("kick");
    EXPECT_EQ(js("log.join()"), "whenPadLearned");
}

TEST_F(PadWidget, PadHasThePanelMembers) {
    addPad("PadE");
    // The three type names are joined without a separator: two functions and a number.
    EXPECT_EQ(js("typeof pad.addView + typeof pad.removeAll + typeof pad.x"), "functionfunctionnumber");
    js("var k = new Knob('K', -1); pad.addView(k);");
    // The strict comparison asks for the same script object as `pad`, not a second wrapper around
    // the same view.
    EXPECT_EQ(js("k.getParent() === pad"), "true");
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
