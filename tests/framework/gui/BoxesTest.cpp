// Styled boxes: shapes, borders and strips (a reviewed golden and pixel checks), variants
// (hover, selected), the text colour rule, side masks, bitmap strips and the pixel hit test,
// and the border drawer.
#include <gtest/gtest.h>

#include "framework/gui/BitmapBox.h"
#include "framework/gui/IBorderDrawer.h"
#include "framework/gui/TextVectorBox.h"
#include "framework/gui/VectorBox.h"
#include "tests/framework/gui/BoxStyleFixture.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/gui/GoldenImage.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Halvern::IBorderDrawer;
using zorv::gui::CBitmap;
using zorv::gui::CColor;
using zorv::gui::CDrawContext;
using zorv::gui::CPoint;
using zorv::gui::CRect;
using zorv::gui::makeOwned;
using zorv::test::pixelAt;

// The pixel checks compare with these exactly, alpha included, so they only work on pixels that
// are fully covered and not on antialiased edges.
constexpr CColor kWhite(255, 255, 255, 255);
constexpr CColor kRed(255, 0, 0, 255);
constexpr CColor kGreen(0, 255, 0, 255);
constexpr CColor kBlue(0, 0, 255, 255);

// Template arguments cannot be string literals, so each box name is an array with static storage.
// The text must match the key prefix used in the style sheets below.
constexpr char ShapeEllipse[] = "ShapeEllipse";
constexpr char ShapeRect[] = "ShapeRect";
constexpr char ShapeRound[] = "ShapeRound";
constexpr char ShapeMask[] = "ShapeMask";
constexpr char ShapeSame[] = "ShapeSame";
constexpr char HoverOnly[] = "HoverOnly";
constexpr char Selectable[] = "Selectable";
constexpr char FgClear[] = "FgClear";
constexpr char FgBlackClear[] = "FgBlackClear";
constexpr char Strip[] = "Strip";
constexpr char ShortStrip[] = "ShortStrip";
constexpr char Shape[] = "Shape";

using Boxes = zorv::test::BoxStyleFixture;

// The box is built while drawing, so useStyle has to run before render. It has no parent, and its
// rectangle is taken directly as picture coordinates.
template <const char* Name>
void drawBoxAt(CDrawContext* context, const CRect& rect) {
    Halvern::VectorBox<Name> box(rect, nullptr, 0);
    box.draw(context);
}

// The first three boxes take colours and border width from Shape through their template key and
// differ only in radius: -1 gives an ellipse, 0 square corners and 4 rounded ones. The last two
// set all their own values.
TEST_F(Boxes, ShapesBordersAndStrips) {
    useStyle(
        "Shape.backgroundColor=#3060C0\nShape.borderColor=#000000\nShape.borderWidth=2\n"
        "ShapeEllipse.template=Shape\nShapeEllipse.radius=-1\n"
        "ShapeRect.template=Shape\nShapeRect.radius=0\n"
        "ShapeRound.template=Shape\nShapeRound.radius=4\n"
        "ShapeMask.backgroundColor=#E0E0E0\nShapeMask.borderColor=#C00000\nShapeMask.borderWidth=3\n"
        "ShapeMask.borderMask=5\n"
        "ShapeSame.backgroundColor=#30A030\nShapeSame.borderColor=#30A030\nShapeSame.borderWidth=4\n");
    // Each box is 40 x 30 with 10 pixels between neighbours, so something drawn outside one box
    // shows on white and cannot hide under the next.
    auto picture = render(250, 40, [](CDrawContext* context) {
        drawBoxAt<ShapeEllipse>(context, CRect(5, 5, 45, 35));
        drawBoxAt<ShapeRect>(context, CRect(55, 5, 95, 35));
        drawBoxAt<ShapeRound>(context, CRect(105, 5, 145, 35));
        drawBoxAt<ShapeMask>(context, CRect(155, 5, 195, 35));
        drawBoxAt<ShapeSame>(context, CRect(205, 5, 245, 35));
    });
    EXPECT_TRUE(zorv::test::goldens().matches(*picture, "boxes-shapes"));
    // The ellipse leaves the corners; the rectangle fills them, framed in black, aliased.
    EXPECT_EQ(pixelAt(*picture, 6, 6), kWhite);
    // (55, 5) is the rectangle's very first pixel, inside the 2 pixel border; (75, 20) is its
    // centre and shows the fill.
    EXPECT_EQ(pixelAt(*picture, 55, 5), CColor(0, 0, 0, 255));
    EXPECT_EQ(pixelAt(*picture, 75, 20), CColor(0x30, 0x60, 0xC0, 255));
    // Mask 5, width 3: strips at top and bottom only.
    for (int y : {5, 7, 32, 34})
        EXPECT_EQ(pixelAt(*picture, 175, y), CColor(0xC0, 0, 0, 255)) << y;
    // The box spans rows 5 to 34, because bottom 35 is exclusive. Three-pixel strips take rows 5
    // to 7 and 32 to 34, so 8 and 31 are the first rows of plain background.
    for (int y : {8, 20, 31})
        EXPECT_EQ(pixelAt(*picture, 175, y), CColor(0xE0, 0xE0, 0xE0, 255)) << y;
    EXPECT_EQ(pixelAt(*picture, 155, 20), CColor(0xE0, 0xE0, 0xE0, 255)) << "no left strip";
    // Border equal to the background: filled only.
    EXPECT_EQ(pixelAt(*picture, 205, 5), CColor(0x30, 0xA0, 0x30, 255));
    // The corner and the centre have the same colour, so a 4 pixel border in the fill colour
    // leaves no visible frame.
    EXPECT_EQ(pixelAt(*picture, 225, 20), CColor(0x30, 0xA0, 0x30, 255));
}

TEST_F(Boxes, TransparentColoursDrawOnlyTheBitmap) {
    // The bitmap is written first because the style text needs the path it returns.
    const std::string bitmap = writeBitmap("skin/images/dot.png", 10, 10, kGreen);
    useStyle("Shape.backgroundBitmap=" + bitmap + "\n");
    auto picture = render(40, 20, [](CDrawContext* context) { drawBoxAt<Shape>(context, CRect(0, 0, 20, 20)); });
    // The 10 x 10 bitmap sits unscaled in the top left of the 20 x 20 box. (15, 15) is inside the
    // box but past the bitmap, so it keeps the white that render painted.
    EXPECT_EQ(pixelAt(*picture, 5, 5), kGreen);
    EXPECT_EQ(pixelAt(*picture, 25, 5), kWhite);
    EXPECT_EQ(pixelAt(*picture, 15, 15), kWhite) << "no fill, no border";
}

TEST_F(Boxes, HoverVariantReadsOnlyItsOwnKeys) {
    // The background exists only without a suffix and the border only with .hover, so any fallback
    // from one variant to the other would change a checked pixel.
    useStyle("HoverOnly.backgroundColor=#0000FF\nHoverOnly.borderColor.hover=#FF0000\n");
    Halvern::VectorBox<HoverOnly> box(CRect(0, 0, 20, 20), nullptr, 0);
    auto plain = render(20, 20, [&](CDrawContext* context) { box.draw(context); });
    EXPECT_EQ(pixelAt(*plain, 10, 10), kBlue);
    CPoint where(5, 5);
    // The handler is called directly, so no frame is needed. It takes the point by reference,
    // hence the named variable.
    box.onMouseEntered(where, 0);
    EXPECT_TRUE(box.isHovered());
    auto hovered = render(20, 20, [&](CDrawContext* context) { box.draw(context); });
    EXPECT_EQ(pixelAt(*hovered, 10, 10), kWhite) << "no background in the hover variant";
    // No border width is set for the hover variant, yet column 0 is red, so the default width is
    // at least one pixel.
    EXPECT_EQ(pixelAt(*hovered, 0, 10), kRed);
}

TEST_F(Boxes, OnlyAValueOfExactlyOneSelects) {
    useStyle(
        "Selectable.backgroundColor=#0000FF\nSelectable.backgroundColor.selected=#00FF00\n"
        "Selectable.backgroundColor.selected.hover=#FF0000\nSelectable.text=\n");
    Halvern::TextVectorBox<Selectable> box(CRect(0, 0, 20, 20), nullptr, 0);
    EXPECT_TRUE(box.isTypeOf("TextVectorBox<Selectable>"));
    EXPECT_TRUE(box.isTypeOf("VectorBox"));
    // Selection compares with exactly 1: both 0.999 and 2 draw the plain blue variant. Selected
    // and hovered together use the .selected.hover key.
    const struct {
        float value;
        bool hover;
        CColor centre;
    } cases[] = {{1.0f, false, kGreen}, {1.0f, true, kRed}, {0.999f, false, kBlue}, {2.0f, false, kBlue}};
    for (const auto& c : cases) {
        box.setValue(c.value);
        // A value of 2 is not clipped to the usual 0 to 1 range.
        EXPECT_EQ(box.getValue(), c.value) << "stored unchanged";
        CPoint where(5, 5);
        // One box serves all cases, so hover is set or cleared in every round; otherwise the
        // second case would leave the third hovered.
        if (c.hover)
            box.onMouseEntered(where, 0);
        else
            box.onMouseExited(where, 0);
        auto picture = render(20, 20, [&](CDrawContext* context) { box.draw(context); });
        EXPECT_EQ(pixelAt(*picture, 10, 10), c.centre) << c.value << " hover " << c.hover;
        // Drawing must leave the box clean, or it would be repainted without need.
        EXPECT_FALSE(box.isDirty());
    }
}

// Whether any pixel of the picture is darker than white.
bool anyInk(const CBitmap& picture) {
    // Only the red channel is read and it must be below 128, so pale antialiased edges do not
    // count as ink. The search stops at the first hit.
    for (int y = 0; y < static_cast<int>(picture.getHeight()); ++y)
        for (int x = 0; x < static_cast<int>(picture.getWidth()); ++x)
            if (pixelAt(picture, x, y).red < 128)
                return true;
    return false;
}

TEST_F(Boxes, ExactlyTransparentForegroundKeepsItsAlpha) {
    useStyle(
        "FgClear.foregroundColor=#FFFFFF00\nFgClear.font=DejaVuSans-20\nFgClear.text=WWW\n"
        "FgBlackClear.foregroundColor=#00000000\nFgBlackClear.font=DejaVuSans-20\nFgBlackClear.text=WWW\n");
    Halvern::TextVectorBox<FgClear> clear(CRect(0, 0, 80, 30), nullptr, 0);
    Halvern::TextVectorBox<FgBlackClear> black(CRect(0, 0, 80, 30), nullptr, 0);
    EXPECT_EQ(black.getText(), "WWW");
    EXPECT_FALSE(anyInk(*render(80, 30, [&](CDrawContext* context) { clear.draw(context); })));
    // All four components are zero here, and the text still has to appear: this one colour is not
    // taken as invisible.
    EXPECT_TRUE(anyInk(*render(80, 30, [&](CDrawContext* context) { black.draw(context); })))
        << "(0, 0, 0, 0) takes the text alpha";
}

TEST(IBorderDrawer, ParsesSideLetters) {
    // The letters are bits: t 1, r 2, b 4, l 8; others are ignored. "left" therefore gives l + t =
    // 9, and "TOP" gives 0 because capitals do not count.
    const struct {
        const char* text;
        int32_t mask;
    } cases[] = {{"", 15}, {"tb", 5}, {"TOP", 0}, {"left", 9}, {"trbl", 15}, {"x", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(IBorderDrawer::parseBorderMask(c.text), c.mask) << c.text;
}

// The base class asks for the properties through the getter, so a test can change them between two
// drawBorder calls on the same object.
struct Bordered : IBorderDrawer {
    IBorderProperties properties;
    const IBorderProperties* getBorderProperties() const override { return &properties; }
};

TEST_F(Boxes, BorderDrawerRingsAndSingleLines) {
    Bordered border;
    border.properties.color = kRed;
    border.properties.width = 2;
    border.properties.sides = 15;
    // The rectangle stops one pixel short of the picture on each side, so drawing outside it would
    // be seen.
    auto rings = render(12, 12, [&](CDrawContext* context) { border.drawBorder(context, CRect(1, 1, 11, 11)); });
    // With all four sides and width 2, the ring covers pixels 1 and 2 and, as 11 is exclusive, 9
    // and 10. (3, 3) and (8, 8) are the first pixels inside it.
    for (CPoint p : {CPoint(1, 1), CPoint(2, 2), CPoint(10, 10), CPoint(9, 9), CPoint(10, 5), CPoint(2, 5)})
        EXPECT_EQ(pixelAt(*rings, int(p.x), int(p.y)), kRed) << p.x << "," << p.y;
    for (CPoint p : {CPoint(3, 3), CPoint(8, 8), CPoint(0, 0), CPoint(11, 11)})
        EXPECT_EQ(pixelAt(*rings, int(p.x), int(p.y)), kWhite) << p.x << "," << p.y;

    // 3 is top (1) plus right (2). With only some sides set the lines are one pixel wide, although
    // width is still 2.
    border.properties.sides = 3;
    auto lines = render(12, 12, [&](CDrawContext* context) { border.drawBorder(context, CRect(1, 1, 11, 11)); });
    for (int i = 1; i < 11; ++i) {
        EXPECT_EQ(pixelAt(*lines, i, 1), kRed) << "top row " << i;
        EXPECT_EQ(pixelAt(*lines, 10, i), kRed) << "last column " << i;
        EXPECT_EQ(pixelAt(*lines, 11, i), kWhite) << "outside " << i;
        // Row 2 lies just below the top line, so it is white except at column 10, where the right
        // line crosses it.
        EXPECT_EQ(pixelAt(*lines, i, 2), i == 10 ? kRed : kWhite) << "one pixel wide " << i;
    }
    // Width 0 switches the border off even though sides are still set.
    border.properties.width = 0;
    auto none = render(12, 12, [&](CDrawContext* context) { border.drawBorder(context, CRect(1, 1, 11, 11)); });
    EXPECT_EQ(pixelAt(*none, 1, 1), kWhite);
}

template <const char* Name>
class PixelBox : public Halvern::BitmapBox<Name> {
public:
    using Halvern::BitmapBox<Name>::BitmapBox;
    // Turns on the test that looks at the bitmap's pixel under the point, beyond the view
    // rectangle alone.
    bool usesPixelHitTest() const override { return true; }
};

TEST_F(Boxes, StripFramesFromValueAndPixelHitTest) {
    const std::string tall = writeBitmap("skin/images/tall.png", 20, 300, kRed);
    const std::string shortOne = writeBitmap("skin/images/short.png", 20, 20, kRed);
    useStyle("Strip.backgroundBitmap=" + tall + "\nShortStrip.backgroundBitmap=" + shortOne + "\n");
    Halvern::BitmapBox<Strip> box(CRect(0, 0, 20, 30), nullptr, 0);
    box.updateFrameCount();
    // The strip is 300 high and the view 30, which makes 10 frames, numbered 0 to 9.
    EXPECT_EQ(box.getFrameCount(), 10);
    box.setValue(0.5f);
    EXPECT_EQ(box.getFrame(), 5);
    box.setFrame(9);
    // The last frame corresponds to value 1, and setting a frame also moves the value. A frame
    // past the end, such as 42, is held at 9.
    EXPECT_FLOAT_EQ(box.getValue(), 1.0f);
    box.setFrame(42);
    EXPECT_EQ(box.getFrame(), 9);

    Halvern::BitmapBox<ShortStrip> shorter(CRect(0, 0, 20, 30), nullptr, 0);
    shorter.updateFrameCount();
    // A bitmap 20 high holds no whole frame of 30, so the count is 0 and the frame stays 0.
    // Drawing must still show what there is of the bitmap.
    EXPECT_EQ(shorter.getFrameCount(), 0);
    shorter.setFrame(3);
    EXPECT_EQ(shorter.getFrame(), 0);
    auto picture = render(20, 30, [&](CDrawContext* context) { shorter.draw(context); });
    EXPECT_EQ(pixelAt(*picture, 10, 5), kRed) << "the top of the bitmap";

    // Pixel hit test: a bitmap transparent on its right half.
    auto strip = Halvern::GuiProperties::instance()->loadBitmap(tall);
    // The pointer is used on the next line, so a failed load has to end the test here.
    ASSERT_NE(strip, nullptr);
    // loadBitmap gives the bitmap the box will draw from, so clearing it here changes what the box
    // tests. All 300 rows are cleared, so the frame shown does not matter.
    strip->getImage().clear(juce::Rectangle<int>(10, 0, 10, 300), juce::Colours::transparentBlack);
    PixelBox<Strip> pixels(CRect(100, 100, 120, 130), nullptr, 0);
    pixels.updateFrameCount();
    // Points are in the parent's coordinates: 105 is column 5 of the bitmap, still opaque, and 115
    // is column 15, now transparent.
    EXPECT_TRUE(pixels.hitTest(CPoint(105, 110)));
    EXPECT_FALSE(pixels.hitTest(CPoint(115, 110)));
    EXPECT_FALSE(pixels.hitTest(CPoint(125, 110))) << "outside the view";
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
