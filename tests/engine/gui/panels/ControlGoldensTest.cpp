// Reviewed pictures of the panel's controls: knobs (plain, bipolar, with a secondary arc), a
// strip of film-strip buttons and a fader.
#include <gtest/gtest.h>

#include <string>

#include "engine/gui/panels/CustomFader.h"
#include "engine/gui/panels/CustomKnob.h"
#include "engine/gui/panels/GenericCustomButton.h"
#include "tests/engine/gui/panels/PanelFixture.h"

namespace {

using namespace zorv::gui;
using zorv::test::pixelAt;

class ControlGoldens : public zorv::test::PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        initRoot("{}");  // a root without a grid keeps its children where they are
    }
    // A two-frame strip: frame 0 `off`, frame 1 `on`, each w x h.
    std::string writeStrip(const std::string& relative, int w, int h, const CColor& off, const CColor& on) {
        const std::string path = temp.file(relative);
        // The relative name may contain a folder such as skin/, which has to exist before the
        // picture can be written.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The frames are stacked vertically, so the bitmap is twice as high as one frame: rows 0
        // to h - 1 hold the first and rows h to 2h - 1 the second.
        CBitmap bitmap(w, 2 * h);
        auto& image = bitmap.getImage();
        image.clear(juce::Rectangle<int>(0, 0, w, h), juce::Colour(off.red, off.green, off.blue, off.alpha));
        image.clear(juce::Rectangle<int>(0, h, w, h), juce::Colour(on.red, on.green, on.blue, on.alpha));
        EXPECT_TRUE(bitmap.writePng(path));
        return path;
    }
    // Looks up each script global's native view and paints the views in the given order, so a
    // later one lies on top. The root is not drawn, which keeps the picture to the controls alone.
    SharedPointer<CBitmap> drawAll(int w, int h, const std::vector<const char*>& globals) {
        std::vector<CView*> views;
        for (const char* global : globals)
            views.push_back(native(global)->getView());
        return render(w, h, [&views](CDrawContext* context) {
            for (CView* view : views)
                view->draw(context);
        });
    }
};

TEST_F(ControlGoldens, KnobsButtonsAndFader) {
    useStyle("");
    // The strip is written before the style that uses it, because its full path becomes part of
    // the style text below.
    const std::string strip = writeStrip("skin/led.png", 24, 16, CColor(60, 60, 70), CColor(250, 180, 30));
    // The two variants take everything from GoldKnob through their template and change only their
    // position and the arc under test. At 60 wide and placed at 0, 70 and 140, the knobs leave
    // gaps of 10 between them.
    useStyle("GoldKnob.size=[60, 60]\nGoldKnob.arcColor=#e03020\nGoldKnob.arcLineWidth=4\nGoldKnob.arcInsetX=6\n"
             "GoldKnob.arcInsetY=6\nGoldKnob.discLineWidth=2\nGoldKnob.discInsetX=10\nGoldKnob.discInsetY=10\n"
             "GoldKnob.discFrameColor=#303030\nGoldKnob.discBackgroundColor=#d0d0d8\nGoldKnob.markColor=#202020\n"
             "GoldKnob.markWidth=3\nGoldKnob.markLength=16\nGoldKnob.markLengthCoeff=0.6\n"
             "GoldBipolar.template=GoldKnob\nGoldBipolar.position=[70, 0]\nGoldBipolar.bipolar=true\n"
             "GoldSecondary.template=GoldKnob\nGoldSecondary.position=[140, 0]\n"
             "GoldSecondary.secondaryArcColor=#2060e0\nGoldSecondary.secondaryArcLineWidth=3\n"
             "GoldSecondary.secondaryArcInsetX=1\nGoldSecondary.secondaryArcInsetY=1\n"
             "GoldSecondary.secondaryArcHandleStartLength=0\nGoldSecondary.secondaryArcHandleEndLength=0\n"
             "GoldButton.backgroundBitmap=" + strip + "\nGoldButton.numFrames=2\n"
             "GoldFader.position=[0, 100]\nGoldFader.size=[200, 16]\nGoldFader.backgroundColor=#404048\n"
             "GoldFader.borderColor=#202020\nGoldFader.fillColor=#20a0e0\nGoldFader.handleSize=[10, 16]\n"
             "GoldFader.handleBackgroundColor=#f0f0f0\nGoldFader.handleBorderColor=#101010\nGoldFader.stripWidth=6\n");
    // The values are chosen around the middle: 0.7 lies past it and the bipolar 0.3 short of it,
    // so the two arcs end on opposite sides of the top. The buttons land at x 10, 40, 70 and 100,
    // and i % 2 gives them the values 0, 1, 0, 1, so both frames of the strip appear.
    js("var plain = new Knob('GoldKnob', -1); var bipolar = new Knob('GoldBipolar', -1);"
       "var second = new Knob('GoldSecondary', -1); var fader = new Fader('GoldFader', -1);"
       "[plain, bipolar, second, fader].forEach(function (v) { window.addView(v); });"
       "plain.value = 0.7; bipolar.value = 0.3; second.value = 0.5; second.secondaryArcStart = 0.2;"
       "second.secondaryArcEnd = 0.8; fader.value = 0.6; var buttons = [];"
       "for (var i = 0; i < 4; i++) { var b = new Button('GoldButton', -1); window.addView(b);"
       "  b.x = 10 + 30 * i; b.y = 72; b.value = i % 2; buttons.push(b); }"
       "var b0 = buttons[0], b1 = buttons[1], b2 = buttons[2], b3 = buttons[3];");
    // 210 x 120 holds everything: the third knob and the fader end at x 200, and the fader's
    // bottom edge is at 100 + 16 = 116.
    const auto bitmap = drawAll(210, 120, {"plain", "bipolar", "second", "b0", "b1", "b2", "b3", "fader"});
    EXPECT_TRUE(zorv::test::goldens().matches(*bitmap, "panel-controls"));
    // Probes: the buttons show their frames; the plain knob's arc (radius 24, over the disc)
    // reaches past the top, the bipolar one's stays left of it.
    EXPECT_EQ(pixelAt(*bitmap, 20, 80), CColor(60, 60, 70));
    // The second button covers x 40..64 and y 72..88 and has the value 1, so the probe must hit
    // the strip's second colour exactly.
    EXPECT_EQ(pixelAt(*bitmap, 50, 80), CColor(250, 180, 30));
    // A range instead of an exact colour, because the probes sit on a thin curved line whose edges
    // are blended. The arc colour #e03020 is (224, 48, 32), well within the limits.
    const auto red = [](const CColor& c) { return c.red > 180 && c.green < 100 && c.blue < 100; };
    // The knob's centre is (30, 30), so this point is 12 to the right and 21 up, about 24.2 away
    // and therefore on the arc, just past the top.
    EXPECT_TRUE(red(pixelAt(*bitmap, 42, 9))) << pixelAt(*bitmap, 42, 9);
    // Measured from the bipolar knob's centre (100, 30) this is the mirror image, 12 to the left.
    // The next probe is the same distance to the right, where this arc must not reach.
    EXPECT_TRUE(red(pixelAt(*bitmap, 88, 9))) << pixelAt(*bitmap, 88, 9);
    EXPECT_EQ(pixelAt(*bitmap, 112, 9), CColor(208, 208, 216)) << "the disc";
}

} // namespace
