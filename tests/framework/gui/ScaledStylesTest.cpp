// The shared style records of the framework's boxes follow the editor scale: after a scale is
// chosen while the process runs, every box class reads records at it (fonts at its size, the
// bitmaps of its folder, scaled sizes), and back at the first scale the first records serve again.
#include <gtest/gtest.h>

#include "framework/gui/BitmapBox.h"
#include "framework/gui/Slider.h"
#include "framework/gui/TextVectorBox.h"
#include "tests/framework/gui/BoxStyleFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using zorv::gui::CColor;

constexpr char ScaledText[] = "ScaledText";
constexpr char ScaledStrip[] = "ScaledStrip";
constexpr char ScaledSlider[] = "ScaledSlider";

class ScaledStyles : public zorv::test::BoxStyleFixture {
protected:
    void TearDown() override {
        Halvern::GuiProperties::setScaling("", 1.0f);  // the other tests run at scale 1
        BoxStyleFixture::TearDown();
    }
};

TEST_F(ScaledStyles, BoxRecordsAreReadAgainAtAScaleChosenWhileTheProcessRuns) {
    writeBitmap("skin/strip.png", 10, 20, CColor(255, 0, 0, 255));
    writeBitmap("skin/x2/strip.png", 20, 40, CColor(0, 0, 255, 255));
    useStyle("ScaledText.font=DejaVuSans-10\n"
             "ScaledStrip.backgroundBitmap=strip.png\n"
             "ScaledSlider.size=100x20\nScaledSlider.handleSize=10x20\n");
    Halvern::TextVectorBox<ScaledText> text(zorv::gui::CRect(0, 0, 50, 20), nullptr, 0);
    Halvern::BitmapBox<ScaledStrip> strip(2, nullptr, 0);
    Halvern::Slider<ScaledSlider> slider(nullptr, 0, 0);
    struct Seen {
        double fontSize;
        double bitmapWidth;
        double handleWidth;
    };
    auto seen = [&] {
        return Seen{text.getFont(Halvern::VARIANT_NONE)->getSize(), strip.getBitmap()->getWidth(),
                    slider.getGlobalProperties()->handleSize.x};
    };
    const Seen first = seen();
    EXPECT_EQ(first.fontSize, 10.0);
    EXPECT_EQ(first.bitmapWidth, 10.0);
    EXPECT_EQ(first.handleWidth, 10.0);
    const auto* firstRecord = text.getProperties(Halvern::VARIANT_NONE);

    Halvern::GuiProperties::setScaling("x2/", 2.0f);
    const Seen doubled = seen();
    EXPECT_EQ(doubled.fontSize, 20.0);
    EXPECT_EQ(doubled.bitmapWidth, 20.0) << "the bitmap of the scale's folder";
    EXPECT_EQ(doubled.handleWidth, 20.0);
    // Boxes made at the new scale take its sizes too.
    EXPECT_EQ(Halvern::BitmapBox<ScaledStrip>(2, nullptr, 0).getViewSize().getHeight(), 20.0);
    EXPECT_EQ(Halvern::Slider<ScaledSlider>(nullptr, 0, 0).getViewSize().getWidth(), 200.0);

    Halvern::GuiProperties::setScaling("", 1.0f);
    EXPECT_EQ(seen().fontSize, 10.0);
    EXPECT_EQ(seen().bitmapWidth, 10.0);
    EXPECT_EQ(text.getProperties(Halvern::VARIANT_NONE), firstRecord) << "each scale's records are kept";
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
