// The bitmap box set up from its style class: size and frames from the strip bitmap, value to
// frame and back, cross-faded frames (probed on renderings), the hover switch, and boxes with
// fewer than two frames. Each test uses its own style class.
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "framework/gui/BitmapBox.h"
#include "tests/framework/gui/BoxStyleFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::gui;
using zorv::test::pixelAt;

// Paints strips of known colours, saves them as PNG files and names them in style text, so that
// boxes can be checked by geometry, by frame number and by the colour of single pixels. The order
// matters: writeStrip gives the path, useStyle puts it in force, and only then is the box
// constructed, since its size and frame count are set from the style by then. FadingBox turns on
// blending and counts redraw requests, while draw renders a box without a window.
constexpr CColor kRed(255, 0, 0, 255);
constexpr CColor kGreen(0, 255, 0, 255);
constexpr CColor kBlue(0, 0, 255, 255);

class BitmapBoxes : public zorv::test::BoxStyleFixture {
protected:
    // A strip of 10 x 10 frames, one colour each, from the top, in the skin; answers its path.
    std::string writeStrip(const std::string& name, std::initializer_list<CColor> frames) {
        const std::string path = temp.file("skin/strips/" + name + ".png");
        // The strips folder has to exist before the PNG can be written into it.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        CBitmap bitmap(10, 10 * static_cast<int>(frames.size()));
        juce::Graphics g(bitmap.getImage());
        int top = 0;
        for (const CColor& c : frames) {
            g.setColour(juce::Colour(c.red, c.green, c.blue, c.alpha));
            // Frame n covers rows 10n to 10n + 9, so the second colour begins at row 10.
            g.fillRect(0, top, 10, 10);
            top += 10;
        }
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(bitmap.writePng(path));
        return path;
    }
};

// The name is a pointer template argument, so it must be an array with static storage, such as the
// constants below; a string literal would not compile.
template <const char* Name>
class FadingBox : public Halvern::BitmapBox<Name> {
public:
    using Halvern::BitmapBox<Name>::BitmapBox;
    bool interpolatesFrames() const override { return true; }
    // Counts the request and does not pass it on to the base class, so a test can see whether the
    // box asked to be redrawn.
    void invalid() override { ++redraws; }
    int redraws = 0;
};

// The box drawn on a white 20 x 20 picture.
template <typename Box>
SharedPointer<CBitmap> draw(Box& box) {
    // Twice the box's width and height, which leaves white area around it to show any drawing
    // outside its bounds.
    auto context = COffscreenContext::create(nullptr, 20, 20);
    context->beginDraw();
    context->setFillColor(kWhiteCColor);
    context->drawRect(CRect(0, 0, 20, 20), kDrawFilled);
    box.draw(context.get());
    context->endDraw();
    // Held by a shared pointer because the context goes out of scope on return.
    return SharedPointer<CBitmap>(context->getBitmap());
}

// Blending may round either way, as with 0.3 * 255 = 76.5, hence the tolerance of 2. Alpha is not
// compared.
void expectNear(const CColor& actual, const CColor& expected) {
    EXPECT_NEAR(actual.red, expected.red, 2) << "red";
    EXPECT_NEAR(actual.green, expected.green, 2) << "green";
    EXPECT_NEAR(actual.blue, expected.blue, 2) << "blue";
}

constexpr char kFive[] = "BoxFive";

TEST_F(BitmapBoxes, SizeAndFramesFromTheStyle) {
    const std::string strip = writeStrip("five", {kRed, kGreen, kBlue, kRed, kGreen});
    // The position gives only the corner; the size comes from the strip, 10 wide and 50 / 5 = 10
    // high, which makes the rectangle (4, 6, 14, 16).
    useStyle("BoxFive.backgroundBitmap=" + strip + "\nBoxFive.position=[4, 6]\n");
    Halvern::BitmapBox<kFive> box(5, nullptr, 0);
    EXPECT_EQ(box.getViewSize(), CRect(4, 6, 14, 16));
    EXPECT_EQ(box.getFrameCount(), 5);
    struct Row {
        float value;
        int32_t frame;
    };
    // The value is scaled by the last frame index, 4, and rounded to the nearest frame: 0.1 gives
    // 0.4 and frame 0, while 0.125 gives exactly 0.5 and goes up to frame 1.
    for (const Row row : {Row{0.1f, 0}, Row{0.125f, 1}, Row{0.5f, 2}, Row{1.0f, 4}}) {
        EXPECT_EQ(box.valueToFrame(row.value), row.frame) << row.value;
        box.setValue(row.value);
        EXPECT_EQ(box.getFrame(), row.frame) << row.value;
    }
    // The way back divides by the last index: 1 / 4.
    EXPECT_FLOAT_EQ(box.frameToValue(1), 0.25f);
    EXPECT_TRUE(box.isTypeOf("BitmapBox<BoxFive>"));
    EXPECT_TRUE(box.isTypeOf("CControl"));
}

constexpr char kTwo[] = "BoxTwo";
constexpr char kThree[] = "BoxThree";

TEST_F(BitmapBoxes, InterpolatedFramesCrossFade) {
    useStyle("");
    const std::string two = writeStrip("two", {kRed, kBlue});
    const std::string three = writeStrip("three", {kRed, kGreen, kBlue});
    useStyle("BoxTwo.backgroundBitmap=" + two + "\nBoxThree.backgroundBitmap=" + three + "\n");

    FadingBox<kTwo> pair(2, nullptr, 0);
    // 0.3 of the way from frame 0 to frame 1 leaves 0.7 * 255 = 178.5 of red and adds 76.5 of
    // blue.
    pair.setValue(0.3f);
    expectNear(pixelAt(*draw(pair), 5, 5), CColor(179, 0, 77, 255));  // red, blue at 0.3 over it
    // At the end of the range there is no following frame to blend in, so the last one appears
    // alone.
    pair.setValue(1.0f);
    expectNear(pixelAt(*draw(pair), 5, 5), kBlue);

    FadingBox<kThree> triple(3, nullptr, 0);
    // 0.75 * 2 = 1.5, halfway between frames 1 and 2.
    triple.setValue(0.75f);
    expectNear(pixelAt(*draw(triple), 5, 5), CColor(0, 128, 128, 255));  // green, blue at 0.5
    // Row 15 would lie in the strip's second frame, so white here shows that drawing stops at the
    // frame's height.
    EXPECT_EQ(pixelAt(*draw(triple), 5, 15), kWhiteCColor) << "only the box is drawn";
}

constexpr char kFlat[] = "BoxFlat";
constexpr char kHovering[] = "BoxHovering";

TEST_F(BitmapBoxes, HoverSwitch) {
    const std::string strip = writeStrip("flat", {kRed, kBlue});
    // BoxHovering leaves hasHover out, so its half of the test covers the default, which is on.
    useStyle("BoxFlat.backgroundBitmap=" + strip + "\nBoxFlat.hasHover=false\n"
             "BoxHovering.backgroundBitmap=" + strip + "\n");
    FadingBox<kFlat> flat(2, nullptr, 0);
    CPoint where(1, 1);
    flat.onMouseEntered(where, 0);
    EXPECT_EQ(flat.getVariantName(), Halvern::VARIANT_NONE);
    EXPECT_EQ(flat.redraws, 0);

    FadingBox<kHovering> hovering(2, nullptr, 0);
    hovering.onMouseEntered(where, 0);
    EXPECT_EQ(hovering.getVariantName(), Halvern::VARIANT_HOVER);
    EXPECT_EQ(hovering.redraws, 1);
    EXPECT_EQ(hovering.getBitmap(), nullptr) << "no hover bitmap: nothing drawn while hovered";
}

constexpr char kSingle[] = "BoxSingle";
constexpr char kMissing[] = "BoxMissing";

TEST_F(BitmapBoxes, FewerThanTwoFrames) {
    const std::string strip = writeStrip("single", {kGreen});
    useStyle("BoxSingle.backgroundBitmap=" + strip + "\n");
    FadingBox<kSingle> single(0, nullptr, 0);  // a frame count of 0 stands for 1
    EXPECT_EQ(single.getViewSize(), CRect(0, 0, 10, 10));
    EXPECT_EQ(single.getFrameCount(), 1);
    // With one frame the last index is 0, so this case must not divide by it; the value is 0
    // instead.
    EXPECT_EQ(single.frameToValue(0), 0.0f);
    EXPECT_EQ(single.valueToFrame(0.7f), 0);
    single.setValue(0.5f);
    // Blending is on, yet a lone frame has no partner, so the colour must match exactly at a
    // middle value too.
    EXPECT_EQ(pixelAt(*draw(single), 5, 5), kGreen);
    EXPECT_EQ(pixelAt(*draw(single), 5, 12), kWhiteCColor);

    // No style was given for this class, so there is no bitmap to measure: the box falls back to 1
    // x 1 and one frame, whatever count was asked for.
    Halvern::BitmapBox<kMissing> missing(4, nullptr, 0);
    EXPECT_EQ(missing.getViewSize(), CRect(0, 0, 1, 1));
    EXPECT_EQ(missing.getFrameCount(), 1);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
