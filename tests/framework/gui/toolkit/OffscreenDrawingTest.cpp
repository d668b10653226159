// Off-screen drawing without a window: text in DejaVu Sans from bytes in memory, a PNG decoded
// from memory, a PNG written and read back; the font registry's look-up; the rendering against
// its reviewed golden image. One test runs the drawing again in a child process with DISPLAY
// unset, so it is known to need no X display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/COffscreenContext.h"
#include "framework/gui/toolkit/FontRegistry.h"
#include "tests/framework/gui/toolkit/GuiTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace zorv::gui;
using zorv::test::pixelAt;

// A small picture: white ground, a framed red square from a PNG decoded from memory, and two
// words in "arial" (DejaVu Sans).
SharedPointer<CBitmap> drawScene() {
    auto context = COffscreenContext::create(nullptr, 120, 40);
    context->beginDraw();
    context->setFillColor(kWhiteCColor);
    context->drawRect(CRect(0, 0, 120, 40), kDrawFilled);

    CBitmap square(8, 8);
    {
        // The inner block ends this drawing context before toPngBytes reads the pixels. The frame
        // is stroked after the fill, so the outermost ring of the square ends up black.
        CDrawContext squareContext(square.getImage());
        squareContext.setFillColor(kRedCColor);
        squareContext.drawRect(CRect(0, 0, 8, 8), kDrawFilled);
        squareContext.setFrameColor(kBlackCColor);
        squareContext.drawRect(CRect(0, 0, 8, 8), kDrawStroked);
    }
    const auto png = square.toPngBytes();
    auto decoded = CBitmap::fromBytes(png.data(), png.size());
    // The ASSERT macros return without a value and cannot be used in a function that returns a
    // bitmap, so a failed decode is recorded here and the drawing is skipped by the if.
    EXPECT_TRUE(decoded);
    if (decoded)
        decoded->draw(context.get(), CRect(4, 16, 12, 24));

    auto font = makeOwned<CFontDesc>("Arial", 16.0);
    context->setFont(font.get());
    context->setFontColor(CColor(20, 40, 160));
    // The text box starts at x = 16, clear of the square that ends at x = 12, so the ink count in
    // the test sees text alone.
    context->drawString("Zorv Synth", CRect(16, 0, 120, 40), kLeftText);
    context->endDraw();
    return SharedPointer<CBitmap>(context->getBitmap());
}

TEST(OffscreenDrawing, DrawsFontAndPngFromMemoryAndWritesAPng) {
    ASSERT_TRUE(zorv::test::registerDejaVuSans()) << zorv::test::kDejaVuSansPath;
    auto scene = drawScene();
    ASSERT_TRUE(scene);
    // The square lies at (4, 16) to (12, 24). Pixel (8, 20) is inside its red area and (4, 16) is
    // the corner of its black frame.
    EXPECT_EQ(pixelAt(*scene, 8, 20), kRedCColor);
    EXPECT_EQ(pixelAt(*scene, 4, 16), kBlackCColor);

    // Counts pixels that are mostly text colour. Full ink is (20, 40, 160) and passes; white fails
    // on red. An edge pixel blended with white needs somewhat more than half ink to bring red
    // below 120.
    int inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 16; x < 120; ++x)
            inked += pixelAt(*scene, x, y).blue > 100 && pixelAt(*scene, x, y).red < 120 ? 1 : 0;
    EXPECT_GT(inked, 50) << "the text left no ink";

    zorv::test::TempFolder folder("zorv-gui");
    const std::string path = folder.path() + "/scene.png";
    ASSERT_TRUE(scene->writePng(path));
    auto readBack = CBitmap::fromFile(path);
    ASSERT_TRUE(readBack);
    EXPECT_TRUE(zorv::test::withinTolerance(zorv::test::compareImages(readBack->getImage(), scene->getImage())));

    CDrawContext measure(scene->getImage());
    auto font = makeOwned<CFontDesc>("arial", 16.0);
    measure.setFont(font.get());
    const CCoord width = measure.getStringWidth("Zorv Synth");
    EXPECT_GT(width, 0.0);
    EXPECT_EQ(measure.getStringWidth("Zorv Synth"), width);
    // Draws the whole scene a second time and compares encoded bytes, so any state left over from
    // the first drawing that changes a pixel would show.
    EXPECT_EQ(drawScene()->toPngBytes(), scene->toPngBytes()) << "two renderings differ";

    EXPECT_TRUE(zorv::test::goldens().matches(*scene, "offscreen-scene"));
}

TEST(OffscreenDrawing, NeedsNoDisplay) {
    // The command below sets this variable, so a child that did reach this test would stop here
    // instead of starting another child.
    if (std::getenv("ZORV_GUI_HEADLESS_CHILD") != nullptr)
        GTEST_SKIP() << "already the child";
    const std::string self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString();
    // The filter spells out the name of the test above, so renaming that test means changing this
    // string too. The quotes around the executable's path let it contain spaces.
    const std::string command = "env -u DISPLAY ZORV_GUI_HEADLESS_CHILD=1 '" + self +
                                "' --gtest_filter=OffscreenDrawing.DrawsFontAndPngFromMemoryAndWritesAPng"
                                " > /dev/null 2>&1";
    // The child's output is thrown away and only its exit status counts. The command is printed on
    // failure so that it can be run by hand.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(OffscreenDrawing, ContextsBelowOnePixelAreNotMade) {
    struct Case {
        double w, h;
        bool made;
    };
    // Each side must be at least 1 on its own: {0.5, 3} is refused although its height is fine,
    // and {1, 1} is the smallest that is made.
    const Case cases[] = {{0, 5, false}, {5, 0, false}, {0.5, 3, false}, {-1, -1, false}, {1, 1, true}, {3, 2, true}};
    for (const auto& c : cases) {
        auto context = COffscreenContext::create(nullptr, c.w, c.h);
        EXPECT_EQ(bool(context), c.made) << c.w << " x " << c.h;
        if (context) {
            EXPECT_EQ(context->getBitmap()->getWidth(), c.w);
            EXPECT_EQ(pixelAt(*context->getBitmap(), 0, 0), CColor(0, 0, 0, 0)) << "starts transparent";
        }
    }
}

TEST(FontRegistry, FindsFontsByRegisteredNameFamilyAndTheArialStandIn) {
    ASSERT_TRUE(zorv::test::registerDejaVuSans());
    auto& registry = FontRegistry::instance();
    for (const char* name : {"arial", "ARIAL", "Arial", "DejaVu Sans", "dejavu sans", "dejavu"}) {
        auto typeface = registry.find(name);
        ASSERT_NE(typeface, nullptr) << name;
        EXPECT_EQ(typeface->getName(), "DejaVu Sans") << name;
    }
    EXPECT_EQ(registry.find("No Such Font"), nullptr);
    EXPECT_EQ(registry.find(""), nullptr);
    // A refused font gives an empty string instead of a family name. The length 10 is exactly that
    // of the text.
    EXPECT_EQ(registry.registerFont("broken", "not a font", 10), "");
    const auto bytes = zorv::test::readFileBytes(zorv::test::kDejaVuSansPath);
    // The first 2000 bytes of a real font: the start is genuine, but the data behind it is cut
    // off.
    EXPECT_EQ(registry.registerFont("truncated", bytes.data(), 2000), "");
    // A failed registration must leave no entry behind under the name it was given.
    EXPECT_EQ(registry.find("broken"), nullptr);
    EXPECT_EQ(registry.find("truncated"), nullptr);
    EXPECT_EQ(registry.registerFont("empty", nullptr, 0), "");

    // An unknown name still draws and measures, with JUCE's sans-serif font.
    auto context = COffscreenContext::create(nullptr, 10, 10);
    auto unknown = makeOwned<CFontDesc>("No Such Font", 12.0);
    // isRegistered() tells a fallback from a registered font; drawing and measuring do not fail in
    // either case.
    EXPECT_FALSE(unknown->isRegistered());
    context->setFont(unknown.get());
    EXPECT_GT(context->getStringWidth("text"), 0.0);
}

} // namespace
