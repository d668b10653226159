// What the drawing context puts into pixels, probed at chosen points: one table of drawings,
// each with the pixels it must light (or leave alone). Shapes with anti-aliased edges are
// probed away from their edges. The transform rule and the bitmap helpers follow the table.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "framework/gui/toolkit/BitmapFilter.h"
#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/COffscreenContext.h"
#include "tests/framework/gui/toolkit/GuiTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace zorv::gui;
using zorv::test::pixelAt;

// Exact suits aliased drawing, where a pixel is either fully lit or untouched. The other kinds
// accept a range, because anti-aliasing and gradients blend colours.
enum class Expect { Exact, Dark, White, Reddish, Bluish, Mixed };

struct Probe {
    int x, y;
    Expect expect;
    // Read for Exact alone; the dark() and white() helpers leave it at its default.
    CColor color = kBlackCColor;  // for Exact
};

struct DrawingCase {
    // Printed with a failing probe, so it should say what the drawing is meant to show.
    std::string name;
    // Gets a 40 x 40 context already filled with white, with black as the fill colour and
    // everything else at its defaults.
    std::function<void(CDrawContext&)> draw;
    std::vector<Probe> probes;
};

Probe exact(int x, int y, CColor c) {
    return {x, y, Expect::Exact, c};
}
Probe dark(int x, int y) {
    return {x, y, Expect::Dark};
}
Probe white(int x, int y) {
    return {x, y, Expect::White};
}

bool satisfies(const CColor& c, const Probe& p) {
    switch (p.expect) {
    case Expect::Exact: return c == p.color;
    // Alpha is not looked at, so a fully transparent black pixel would pass as dark too. Use
    // exact() where the difference matters.
    case Expect::Dark: return c.red < 128 && c.green < 128 && c.blue < 128;
    case Expect::White: return c == kWhiteCColor;
    case Expect::Reddish: return c.red > 220 && c.blue < 35;
    case Expect::Bluish: return c.blue > 220 && c.red < 35;
    // Accepts 91 to 164 in both channels, a band around the 127 of an even mix of red and blue.
    case Expect::Mixed: return c.red > 90 && c.red < 165 && c.blue > 90 && c.blue < 165;
    }
    // Reached only for a value outside the enum, since each enumerator returns in the switch.
    return false;
}

// Both squares are added the same way round, so a point in the inner one has winding number 2. The
// even-odd rule leaves it empty and the non-zero rule fills it. Callers take over the path by
// wrapping it in a SharedPointer.
CGraphicsPath* nestedSquares(CDrawContext& c) {
    auto* path = c.createGraphicsPath();
    path->addRect(CRect(5, 5, 35, 35));
    path->addRect(CRect(15, 15, 25, 25));
    return path;
}

std::vector<DrawingCase> drawingCases() {
    const auto fillRect = [](const CRect& r, CColor color) {
        // The rectangle and the colour are captured by value, because the returned function runs
        // after this call has ended.
        return [r, color](CDrawContext& c) {
            c.setFillColor(color);
            c.drawRect(r, kDrawFilled);
        };
    };
    // Angle 0 points up and positive angles turn to the left, so 150 is at the lower left and -150
    // at the lower right. The circle has its centre at (20, 20) and a radius of 15.
    const auto arc = [](float from, float to) {
        return [from, to](CDrawContext& c) {
            c.setDrawMode(kAntiAliasing);
            c.setLineWidth(3);
            c.drawArc(CRect(5, 5, 35, 35), from, to, kDrawStroked);
        };
    };
    // Right and bottom edges are exclusive: a fill from 5 to 15 lights columns 5 to 14. Fractional
    // edges round to the nearest whole pixel, so 4.6 to 10.4 becomes columns 5 to 9, and 4.4 to
    // 10.6 becomes rows 4 to 10.
    return {
        {"aliased fill is exact", fillRect(CRect(5, 5, 15, 12), kRedCColor),
         {exact(5, 5, kRedCColor), exact(14, 11, kRedCColor), white(15, 11), white(4, 5), white(14, 12)}},
        {"fractional aliased fill snaps to whole pixels", fillRect(CRect(4.6, 4.4, 10.4, 10.6), kRedCColor),
         {exact(5, 4, kRedCColor), exact(9, 10, kRedCColor), white(4, 4), white(10, 10), white(9, 11)}},
        {"1-px stroked rect lights the ring just inside",
         [](CDrawContext& c) { c.drawRect(CRect(5, 5, 15, 15), kDrawStroked); },
         {exact(5, 5, kBlackCColor), exact(14, 14, kBlackCColor), exact(10, 5, kBlackCColor), exact(5, 10, kBlackCColor),
          exact(14, 10, kBlackCColor), exact(10, 14, kBlackCColor), white(6, 6), white(13, 13), white(15, 15), white(4, 4)}},
        {"2-px stroked rect lights two rings inside",
         [](CDrawContext& c) {
             // Both rings grow inwards: columns 5 and 6 on the left, 13 and 14 on the right. Pixel
             // (7, 7) is already inside the frame and stays white.
             c.setLineWidth(2);
             c.drawRect(CRect(5, 5, 15, 15), kDrawStroked);
         },
         {exact(6, 6, kBlackCColor), exact(13, 13, kBlackCColor), white(7, 7), white(4, 4)}},
        {"filled and stroked rect",
         [](CDrawContext& c) {
             // The frame colour is left at its default black, so the corner shows the stroke and
             // the middle shows the red fill.
             c.setFillColor(kRedCColor);
             c.drawRect(CRect(5, 5, 15, 15), kDrawFilledAndStroked);
         },
         {exact(5, 5, kBlackCColor), exact(10, 10, kRedCColor), white(15, 15)}},
        {"filled ellipse",
         [](CDrawContext& c) {
             // The centre is (20, 20) and the radius 10. Pixel (11, 11) has its middle about 12
             // from the centre, which is outside although it lies within the bounding rectangle.
             c.setDrawMode(kAntiAliasing);
             c.setFillColor(kBlackCColor);
             c.drawEllipse(CRect(10, 10, 30, 30), kDrawFilled);
         },
         {dark(20, 20), dark(20, 11), dark(11, 20), white(11, 11), white(28, 28), white(20, 31)}},
        {"stroked ellipse",
         [](CDrawContext& c) {
             c.setDrawMode(kAntiAliasing);
             // The stroke stays within the rectangle: pixels (20, 10) and (29, 20) touch its top
             // and right edges and are dark. Pixel (15, 15) is about 6 from the centre and falls
             // in the hole.
             c.setLineWidth(2);
             c.drawEllipse(CRect(10, 10, 30, 30), kDrawStroked);
         },
         {dark(20, 10), dark(10, 20), dark(29, 20), white(20, 20), white(15, 15), white(9, 9)}},
        {"round rect path",
         [](CDrawContext& c) {
             c.setDrawMode(kAntiAliasing);
             c.setFillColor(kBlackCColor);
             // The corner curves have a radius of 8, the upper left one around (13, 13). The
             // middle of pixel (6, 6) is about 9 away from that point, so it stays white, while
             // the middles of the straight sides are filled up to the edge.
             SharedPointer<CGraphicsPath> path(c.createRoundRectGraphicsPath(CRect(5, 5, 35, 35), 8), true);
             c.drawGraphicsPath(path.get(), CDrawContext::kPathFilled);
         },
         {white(5, 5), white(6, 6), dark(20, 20), dark(20, 5), dark(5, 20), dark(34, 20), white(35, 20)}},
        {"aliased horizontal line from start up to the end",
         [](CDrawContext& c) { c.drawLine(CPoint(2, 5), CPoint(10, 5)); },
         {exact(2, 5, kBlackCColor), exact(9, 5, kBlackCColor), white(10, 5), white(5, 4), white(5, 6), white(1, 5)}},
        {"aliased vertical line",
         [](CDrawContext& c) { c.drawLine(CPoint(7, 20), CPoint(7, 12)); },
         {exact(7, 12, kBlackCColor), exact(7, 19, kBlackCColor), white(7, 20), white(6, 15), white(8, 15)}},
        {"anti-aliased diagonal line",
         [](CDrawContext& c) {
             c.setDrawMode(kAntiAliasing);
             c.setLineWidth(2);
             c.drawLine(CPoint(0, 0), CPoint(30, 30));
         },
         {dark(10, 10), dark(20, 20), white(10, 2), white(2, 10)}},
        {"filled polygon",
         [](CDrawContext& c) {
             c.setDrawMode(kAntiAliasing);
             c.setFillColor(kBlackCColor);
             // The slanted side runs along x + y = 40. Pixel (30, 6) lies just inside it, with a
             // sum of 37 at its middle, and (22, 22) lies outside with 45.
             c.drawPolygon({CPoint(5, 5), CPoint(35, 5), CPoint(5, 35)}, kDrawFilled);
         },
         {dark(8, 8), dark(30, 6), dark(6, 30), white(30, 30), white(22, 22)}},
        {"even-odd path leaves the inner square empty",
         [](CDrawContext& c) {
             c.setFillColor(kBlackCColor);
             SharedPointer<CGraphicsPath> path(nestedSquares(c), true);
             c.drawGraphicsPath(path.get(), CDrawContext::kPathFilledEvenOdd);
         },
         {dark(10, 10), dark(30, 30), white(20, 20), white(2, 2)}},
        {"non-zero path fills the inner square",
         [](CDrawContext& c) {
             c.setFillColor(kBlackCColor);
             SharedPointer<CGraphicsPath> path(nestedSquares(c), true);
             c.drawGraphicsPath(path.get(), CDrawContext::kPathFilled);
         },
         {dark(10, 10), dark(20, 20)}},
        {"stroked path",
         [](CDrawContext& c) {
             c.setLineWidth(2);
             SharedPointer<CGraphicsPath> path(c.createGraphicsPath(), true);
             // A path stroke is centred on its line, unlike the stroke of a rectangle: width 2 at
             // y = 20 covers rows 19 and 20.
             path->beginSubpath(CPoint(5, 20));
             path->addLine(CPoint(35, 20));
             c.drawGraphicsPath(path.get(), CDrawContext::kPathStroked);
         },
         {dark(20, 19), dark(20, 20), white(20, 23), white(20, 16)}},
        {"linear gradient",
         [](CDrawContext& c) {
             SharedPointer<CGraphicsPath> path(c.createGraphicsPath(), true);
             path->addRect(CRect(0, 0, 40, 40));
             // The middle of pixel 20 is at 20.5 / 40, about 0.51 of the way, so red and blue are
             // nearly equal. The probes (20, 20) and (20, 2) share a column and must both be
             // mixed, since the gradient runs along x alone.
             CGradient gradient(0.0, kRedCColor, 1.0, kBlueCColor);
             c.fillLinearGradient(path.get(), gradient, CPoint(0, 0), CPoint(40, 0));
         },
         {{1, 20, Expect::Reddish}, {38, 20, Expect::Bluish}, {20, 20, Expect::Mixed}, {20, 2, Expect::Mixed}}},
        {"radial gradient",
         [](CDrawContext& c) {
             SharedPointer<CGraphicsPath> path(c.createGraphicsPath(), true);
             path->addRect(CRect(0, 0, 40, 40));
             CGradient gradient(0.0, kRedCColor, 1.0, kBlueCColor);
             // The corner (0, 0) is about 28 from the centre, beyond the radius of 20, and takes
             // the end colour. Pixel (30, 20) is about half way out and is mixed.
             c.fillRadialGradient(path.get(), gradient, CPoint(20, 20), 20);
         },
         {{20, 20, Expect::Reddish}, {0, 0, Expect::Bluish}, {30, 20, Expect::Mixed}}},
        {"clip limits drawing",
         [](CDrawContext& c) {
             c.setClipRect(CRect(10, 10, 20, 20));
             c.setFillColor(kBlackCColor);
             // The fill asks for the whole 40 x 40 area, so the clip alone decides which pixels
             // change.
             c.drawRect(CRect(0, 0, 40, 40), kDrawFilled);
         },
         {exact(10, 10, kBlackCColor), exact(19, 19, kBlackCColor), white(9, 10), white(20, 20)}},
        {"restored state restores the clip",
         [](CDrawContext& c) {
             // The clip is set between save and restore and must have no effect on the fill that
             // follows, which has to reach both far corners.
             c.saveGlobalState();
             c.setClipRect(CRect(10, 10, 20, 20));
             c.restoreGlobalState();
             c.setFillColor(kBlackCColor);
             c.drawRect(CRect(0, 0, 40, 40), kDrawFilled);
         },
         {exact(0, 0, kBlackCColor), exact(39, 39, kBlackCColor)}},
        {"offsets stack and the clip follows them",
         [](CDrawContext& c) {
             c.setFillColor(kBlackCColor);
             // A Transform acts for as long as the object lives, so it needs a name. Both stay
             // active to the end of the function, and the inner offset adds to the outer one: 10 +
             // 5 = 15 on each axis.
             CDrawContext::Transform outer(c, CGraphicsTransform::translation(10, 10));
             c.drawRect(CRect(0, 0, 5, 5), kDrawFilled);
             CDrawContext::Transform inner(c, CGraphicsTransform::translation(5, 5));
             c.setClipRect(CRect(10, 10, 12, 12));  // device (25, 25, 27, 27)
             // This rectangle starts at device (15, 15), but the clip lets only (25, 25) to (27,
             // 27) through, which is why the probe at (15, 15) expects white.
             c.drawRect(CRect(0, 0, 30, 30), kDrawFilled);
         },
         {exact(10, 10, kBlackCColor), exact(14, 14, kBlackCColor), white(9, 9), white(15, 15), exact(25, 25, kBlackCColor),
          exact(26, 26, kBlackCColor), white(27, 27), white(24, 24)}},
        {"transform (m11, m12, m21, m22, dx, dy) maps x to m11 x + m21 y + dx",
         [](CDrawContext& c) {
             c.setFillColor(kBlackCColor);
             // With m11 = 2 and dx = 1, x from 1 to 2 becomes 3 to 5. With m22 = 3 and dy = 2, y
             // from 1 to 2 becomes 5 to 8.
             CDrawContext::Transform t(c, CGraphicsTransform(2, 0, 0, 3, 1, 2));
             c.drawRect(CRect(1, 1, 2, 2), kDrawFilled);  // device (3, 5) to (5, 8)
         },
         {exact(3, 5, kBlackCColor), exact(4, 7, kBlackCColor), white(5, 5), white(3, 8), white(2, 5)}},
        {"rotation by 90 degrees about (10, 20)",
         [](CDrawContext& c) {
             c.setFillColor(kBlackCColor);
             // This rotation maps (x, y) to (30 - y, x + 10). The rectangle below, x 10 to 20 and
             // y 20 to 24, therefore lands on x 6 to 10 and y 20 to 30.
             CDrawContext::Transform t(c, CGraphicsTransform::rotation(90, CPoint(10, 20)));
             c.drawRect(CRect(10, 20, 20, 24), kDrawFilled);  // right of the centre -> below it
         },
         {dark(7, 22), dark(9, 29), white(11, 22), white(8, 19), white(8, 31)}},
        {"arc (-150, 150) lights the top and the sides, not the bottom", arc(-150, 150),
         {dark(20, 6), dark(6, 20), dark(34, 20), white(20, 34), white(20, 20)}},
        {"arc (360, 75) lights the upper left only", arc(360, 75),
         {dark(11, 9), dark(17, 6), white(34, 20), white(6, 22), white(23, 6), white(20, 34)}},
        {"arc (170, -170) goes round through the top", arc(170, -170),
         {dark(20, 6), dark(6, 20), dark(34, 20), white(20, 34)}},
        {"arc with equal angles draws nothing", arc(45, 45), {white(20, 6), white(6, 20), white(10, 10)}},
        {"arc angles 405 and 45 are equal", arc(405, 45), {white(20, 6), white(10, 10)}},
        {"clearRect makes pixels transparent",
         [](CDrawContext& c) { c.clearRect(CRect(0, 0, 5, 5)); },
         {exact(0, 0, CColor(0, 0, 0, 0)), exact(4, 4, CColor(0, 0, 0, 0)), white(5, 5)}},
    };
}

TEST(PixelProbes, DrawingsLightTheirPixels) {
    for (const auto& drawing : drawingCases()) {
        // A new context for each drawing keeps the clip, line width and draw mode of one case out
        // of the next.
        auto context = COffscreenContext::create(nullptr, 40, 40);
        context->beginDraw();
        // A new context starts transparent, so the white() probes need this ground. Black is set
        // afterwards as the fill colour that the drawings start with.
        context->setFillColor(kWhiteCColor);
        context->drawRect(CRect(0, 0, 40, 40), kDrawFilled);
        context->setFillColor(kBlackCColor);
        drawing.draw(*context);
        context->endDraw();
        for (const auto& probe : drawing.probes) {
            const CColor c = pixelAt(*context->getBitmap(), probe.x, probe.y);
            // A failed probe does not stop the loop, so one run reports all wrong pixels of all
            // drawings. The colour is printed by the operator in GuiTestSupport.h.
            EXPECT_TRUE(satisfies(c, probe)) << drawing.name << ": pixel (" << probe.x << ", " << probe.y << ") is " << c;
        }
    }
}

// The arc convention at a glance: a knob-like track from value 0 (lower left, 150) to value 1
// (lower right, -150) and the value arc of 0.75, then (360, 75) and the arc of equal angles.
TEST(PixelProbes, ArcsLookAsTheirConventionSays) {
    // The labels are part of the golden picture, so they must come from the registered font and
    // not from a fallback.
    ASSERT_TRUE(zorv::test::registerDejaVuSans());
    auto context = COffscreenContext::create(nullptr, 180, 76);
    context->setFillColor(CColor(32, 34, 40));
    context->drawRect(CRect(0, 0, 180, 76), kDrawFilled);
    context->setDrawMode(kAntiAliasing);
    // Spreads the range 0 to 1 over 300 degrees: 0 gives 150, 0.75 gives -75 and 1 gives -150.
    const auto value = [](float v) { return 150.0f - 300.0f * v; };
    struct Arc {
        CRect rect;
        float from, to;
        CColor color;
        const char* label;
    };
    // Order matters: the grey track comes first and the value arc is drawn over it in the same
    // rectangle. The value arc has an empty label so that the track's text is not overprinted.
    const Arc arcs[] = {
        {{8, 8, 56, 56}, value(0.0f), value(1.0f), CColor(90, 90, 100), "-150..150"},
        {{8, 8, 56, 56}, value(0.0f), value(0.75f), CColor(240, 160, 40), ""},
        {{66, 8, 114, 56}, 360.0f, 75.0f, CColor(80, 200, 120), "360..75"},
        {{124, 8, 172, 56}, 45.0f, 45.0f, CColor(220, 60, 60), "45..45"},
    };
    auto font = makeOwned<CFontDesc>("arial", 10.0);
    context->setFont(font.get());
    context->setFontColor(CColor(200, 200, 210));
    context->setLineWidth(4.0);
    for (const auto& a : arcs) {
        context->setFrameColor(a.color);
        context->drawArc(a.rect, a.from, a.to, kDrawStroked);
        // The label box is 6 pixels wider than the arc on each side and sits in rows 58 to 73,
        // below the arcs, which end at 56.
        context->drawString(a.label, CRect(a.rect.left - 6, 58, a.rect.right + 6, 74), kCenterText);
    }
    context->endDraw();
    EXPECT_TRUE(zorv::test::goldens().matches(*context->getBitmap(), "arcs"));
}

TEST(PixelProbes, TransformsMapPointsAsWritten) {
    // Six different primes make a swapped coefficient visible: x is 2 + 5 + 11 = 18 and y is 3 + 7
    // + 13 = 23. With m12 and m21 exchanged, x would be 16.
    const CGraphicsTransform t(2, 3, 5, 7, 11, 13);
    EXPECT_EQ(t.transform(CPoint(1, 1)), CPoint(18, 23));
    const auto rotation = CGraphicsTransform::rotation(90, CPoint(10, 20));
    // In the order m11, m12, m21, m22, dx, dy. The offsets follow from the centre: dx = 10 + 20
    // and dy = 20 - 10. The comparison allows 1e-12 because the cosine of 90 degrees is not
    // exactly 0 in floating point.
    const double expected[] = {0, 1, -1, 0, 30, 10};
    const double actual[] = {rotation.m11, rotation.m12, rotation.m21, rotation.m22, rotation.dx, rotation.dy};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-12) << i;
    // The centre of a rotation must stay where it is: 30 - 20 = 10 and 10 + 10 = 20.
    const CPoint fixed = rotation.transform(CPoint(10, 20));
    EXPECT_NEAR(fixed.x, 10, 1e-12);
    EXPECT_NEAR(fixed.y, 20, 1e-12);
    // The point (3, 4) goes to (26, 13), and the inverse must bring it back.
    const CPoint back = rotation.inverted().transform(rotation.transform(CPoint(3, 4)));
    EXPECT_NEAR(back.x, 3, 1e-12);
    EXPECT_NEAR(back.y, 4, 1e-12);
    // The inner transform applies first.
    const auto both = CGraphicsTransform::translation(5, 0) * CGraphicsTransform::scaling(2, 2);
    // Scaling turns (1, 1) into (2, 2) and the offset then gives (7, 2). In the other order the
    // result would be (12, 2).
    EXPECT_EQ(both.transform(CPoint(1, 1)), CPoint(7, 2));
}

// The ink's bounding box of a rendering on white.
CRect inkBox(const CBitmap& bitmap) {
    // Starts inside out, so the first ink pixel sets all four sides. A picture without ink returns
    // this inverted box unchanged, with left greater than right.
    CRect box(1e9, 1e9, -1e9, -1e9);
    for (int y = 0; y < bitmap.getHeight(); ++y)
        for (int x = 0; x < bitmap.getWidth(); ++x)
            if (pixelAt(bitmap, x, y).red < 200) {
                box.left = std::min<double>(box.left, x);
                box.top = std::min<double>(box.top, y);
                // The right and bottom sides are exclusive, hence the + 1: a single ink pixel at x
                // = 7 gives 7 to 8, a width of 1.
                box.right = std::max<double>(box.right, x + 1);
                box.bottom = std::max<double>(box.bottom, y + 1);
            }
    return box;
}

// Draws black text on a 200 x 60 white picture. If width is not null, it receives the string's
// measured width in the same context and font, so it can be compared with the ink. Callers have to
// register DejaVu Sans first.
SharedPointer<CBitmap> textOnWhite(const std::string& text, const CRect& rect, CHoriTxtAlign align, CCoord* width) {
    auto context = COffscreenContext::create(nullptr, 200, 60);
    context->beginDraw();
    context->setFillColor(kWhiteCColor);
    context->drawRect(CRect(0, 0, 200, 60), kDrawFilled);
    auto font = makeOwned<CFontDesc>("arial", 20.0);
    context->setFont(font.get());
    context->setFontColor(kBlackCColor);
    context->drawString(text, rect, align);
    if (width != nullptr)
        *width = context->getStringWidth(text);
    context->endDraw();
    return SharedPointer<CBitmap>(context->getBitmap());
}

TEST(PixelProbes, StringsAreCentredVerticallyAndAsWideAsTheirInk) {
    ASSERT_TRUE(zorv::test::registerDejaVuSans());
    // The rectangles have their middles at y = 30, 20 and 35.5, so centring on the picture instead
    // of on the rectangle would fail.
    for (const CRect& rect : {CRect(0, 0, 200, 60), CRect(10, 5, 150, 35), CRect(0, 20, 200, 51)}) {
        // "H" is flat at top and bottom, has no part below the baseline and is symmetric, so the
        // middle of its ink is the middle of the letter.
        const CRect ink = inkBox(*textOnWhite("H", rect, kCenterText, nullptr));
        const double inkCentre = (ink.top + ink.bottom) * 0.5;
        EXPECT_NEAR(inkCentre, (rect.top + rect.bottom) * 0.5, 1.0) << rect.top << ".." << rect.bottom;
        EXPECT_NEAR((ink.left + ink.right) * 0.5, (rect.left + rect.right) * 0.5, 1.0);
    }
    CCoord width = 0;
    // The text starts at x = 10, so ink.right - 10 is the width of the ink. The tolerance of 2
    // pixels covers the small gaps a font leaves before the first letter and after the last.
    const CRect ink = inkBox(*textOnWhite("Zorv Synth", CRect(10, 0, 200, 60), kLeftText, &width));
    EXPECT_NEAR(ink.left, 10, 2.0);
    EXPECT_NEAR(ink.right - 10, width, 2.0);
    const CRect right = inkBox(*textOnWhite("Zorv", CRect(0, 0, 150, 60), kRightText, nullptr));
    EXPECT_NEAR(right.right, 150, 2.0);
}

// Three 4 x 4 frames stacked in one bitmap: red in rows 0 to 3, green in rows 4 to 7 and blue in
// rows 8 to 11.
SharedPointer<CBitmap> filmStrip() {
    auto strip = makeOwned<CBitmap>(4, 12);
    CDrawContext c(strip->getImage());
    const CColor colors[] = {kRedCColor, kGreenCColor, kBlueCColor};
    for (int k = 0; k < 3; ++k) {
        c.setFillColor(colors[k]);
        c.drawRect(CRect(0, 4.0 * k, 4, 4.0 * k + 4), kDrawFilled);
    }
    return strip;
}

TEST(PixelProbes, StripOffsetShowsOneFrame) {
    auto strip = filmStrip();
    const CColor colors[] = {kRedCColor, kGreenCColor, kBlueCColor};
    for (int k = 0; k < 3; ++k) {
        auto context = COffscreenContext::create(nullptr, 10, 10);
        // The last point is the place in the strip that lands on the rectangle's top left corner.
        // For k = 2 that is row 8, so the blue frame appears.
        strip->draw(context.get(), CRect(2, 2, 6, 6), CPoint(0, 4.0 * k));
        context->endDraw();
        const auto& out = *context->getBitmap();
        EXPECT_EQ(pixelAt(out, 2, 2), colors[k]) << k;
        EXPECT_EQ(pixelAt(out, 5, 5), colors[k]) << k;
        // The context starts transparent, so any alpha just outside the rectangle would come from
        // a neighbouring frame or a misplaced one.
        EXPECT_EQ(pixelAt(out, 2, 6).alpha, 0) << "frame " << k << " spills below its rectangle";
        EXPECT_EQ(pixelAt(out, 1, 2).alpha, 0);
    }
    // Half opacity over white.
    auto context = COffscreenContext::create(nullptr, 4, 4);
    context->setFillColor(kWhiteCColor);
    context->drawRect(CRect(0, 0, 4, 4), kDrawFilled);
    strip->draw(context.get(), CRect(0, 0, 4, 4), CPoint(0, 0), 0.5f);
    context->endDraw();
    const CColor half = pixelAt(*context->getBitmap(), 1, 1);
    // Red is 255 in both the frame and the white ground and cannot change. Green is 0 in the frame
    // and 255 in the ground, so half opacity gives about 128.
    EXPECT_EQ(half.red, 255);
    EXPECT_NEAR(half.green, 128, 2);
}

TEST(PixelProbes, BoxBlur) {
    EXPECT_FALSE(BitmapFilter::create("Gaussian Blur"));
    // Sets the input and the radius before running. The result is written back into the input
    // bitmap, which the checks below read.
    const auto run = [](CBitmap* bitmap, int radius) {
        auto filter = BitmapFilter::create("Box Blur");
        EXPECT_TRUE(filter->setProperty("InputBitmap", bitmap));
        EXPECT_TRUE(filter->setProperty("Radius", radius));
        EXPECT_TRUE(filter->run(true));
    };
    auto strip = filmStrip();
    const auto before = strip->toPngBytes();
    run(strip.get(), 0);
    EXPECT_EQ(strip->toPngBytes(), before) << "radius 0 changed the image";

    // At radius 3 the blur reaches past the border for nearly every pixel of a 9 x 7 picture. A
    // flat colour must still come out unchanged, so pixels beyond the border must not darken the
    // average.
    auto flat = makeOwned<CBitmap>(9, 7);
    {
        CDrawContext c(flat->getImage());
        c.setFillColor(CColor(10, 120, 200, 255));
        c.drawRect(CRect(0, 0, 9, 7), kDrawFilled);
    }
    run(flat.get(), 3);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_EQ(pixelAt(*flat, x, y), CColor(10, 120, 200, 255)) << x << ", " << y;

    run(strip.get(), 1);  // red above green: the border rows mix
    // Row 3 is the last red row and row 4 the first green one. Averaging rows 2 to 4 gives about
    // two thirds red and one third green, well above both limits.
    const CColor edge = pixelAt(*strip, 1, 3);
    EXPECT_GT(edge.red, 100);
    EXPECT_GT(edge.green, 50);
}

TEST(PixelProbes, BitmapsFromFilesBytesAndPixelAccess) {
    zorv::test::TempFolder folder("zorv-gui");
    auto strip = filmStrip();
    ASSERT_TRUE(strip->writePng(folder.path() + "/strip.png"));
    auto fromFile = CBitmap::fromFile(folder.path() + "/strip.png");
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->getWidth(), 4);
    EXPECT_EQ(fromFile->getHeight(), 12);
    EXPECT_FALSE(CBitmap::fromFile(folder.path() + "/missing.png"));
    // Begins with the genuine PNG signature, so the refusal has to come from the contents behind
    // it.
    const std::string garbage = "\x89PNG\r\n\x1a\n this is not a picture";
    EXPECT_FALSE(CBitmap::fromBytes(garbage.data(), garbage.size()));
    EXPECT_FALSE(CBitmap::fromBytes(nullptr, 0));
    const auto png = strip->toPngBytes();
    EXPECT_FALSE(CBitmap::fromBytes(png.data(), png.size() / 3)) << "a truncated PNG";
    auto damaged = png;
    // Byte 20 belongs to the picture's height. The chunk's checksum is left as it was and no
    // longer matches.
    damaged[20] ^= 0x5a;  // inside the header chunk
    EXPECT_FALSE(CBitmap::fromBytes(damaged.data(), damaged.size()));
    // A header that claims 100000 x 100000 pixels is refused before any pixel memory is taken.
    auto huge = png;
    for (size_t at : {size_t(16), size_t(20)}) {  // width and height in the header chunk
        // 100000 is 0x000186a0, written with the highest byte first as PNG stores its numbers.
        const uint8_t side[] = {0x00, 0x01, 0x86, 0xa0};
        std::copy(std::begin(side), std::end(side), huge.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // The checksum has to be made valid again, or the picture would be refused for that reason and
    // the size limit would go untested. It covers 4 bytes of type and 13 of data, from byte 12 to
    // byte 28.
    const uLong crc = crc32(crc32(0, nullptr, 0), huge.data() + 12, 17);  // chunk type and data
    // Stores the checksum in bytes 29 to 32, highest byte first: the shifts are 24, 16, 8 and 0.
    for (int i = 0; i < 4; ++i)
        huge[size_t(29 + i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    EXPECT_FALSE(CBitmap::fromBytes(huge.data(), huge.size()));

    auto access = CBitmapPixelAccess::create(fromFile.get());
    ASSERT_TRUE(access);
    EXPECT_FALSE(CBitmapPixelAccess::create(nullptr));
    // Row 9 lies in the third frame of the strip, rows 8 to 11, so the colour read next is blue.
    ASSERT_TRUE(access->setPosition(1, 9));
    EXPECT_EQ(access->getColor(), kBlueCColor);
    // Writes straight through to the bitmap: the next line reads the pixel from the bitmap while
    // the access object still exists.
    access->setColor(CColor(1, 2, 3, 255));
    EXPECT_EQ(pixelAt(*fromFile, 1, 9), CColor(1, 2, 3, 255));
    // The strip is 4 pixels wide, so x runs from 0 to 3 and 4 is the first value refused.
    EXPECT_FALSE(access->setPosition(4, 0));
    EXPECT_FALSE(access->setPosition(-1, 0));
    EXPECT_EQ(access->getX(), 1) << "a refused position does not move";
}

} // namespace
