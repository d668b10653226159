// The styled container: the default drawing (colour, border, background bitmap under the
// children; a reviewed golden), polygons, the overlay over the children clipped to the update
// rectangle, the disabled-state bitmap, and presses on empty parts.
#include <gtest/gtest.h>

#include "framework/gui/OverlayedContainer.h"
#include "tests/framework/gui/BoxStyleFixture.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/gui/GoldenImage.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::gui;
using zorv::test::pixelAt;

// Each layer gets its own opaque colour, so one pixel tells which layer was drawn last at that
// point.
constexpr CColor kWhite(255, 255, 255, 255);
constexpr CColor kRed(255, 0, 0, 255);
constexpr CColor kGreen(0, 255, 0, 255);
constexpr CColor kBlue(0, 0, 255, 255);
constexpr CColor kSky(0x80, 0xC0, 0xFF, 255);
constexpr CColor kYellow(255, 255, 0, 255);
constexpr CColor kMagenta(255, 0, 255, 255);

class Styled : public Halvern::OverlayedContainer {
public:
    // The border lies inside the rectangle. The overridden getters return null until a test sets a
    // polygon or an overlay, which leaves the default drawing in place.
    explicit Styled(const CRect& size) : OverlayedContainer(size) {
        setBackgroundColor(kSky);
        border.color = kRed;
        border.width = 2;
    }
    const std::vector<CPoint>* getSolidColorPolygon() const override { return polygon.empty() ? nullptr : &polygon; }
    // The pointer is lent: the reference stays with the member, which must outlive the drawing.
    CBitmap* getOverlayBitmap() const override { return overlay.get(); }
    std::vector<CPoint> polygon;
    SharedPointer<CBitmap> overlay;
};

SharedPointer<CBitmap> solid(int w, int h, const CColor& colour) {
    auto bitmap = makeOwned<CBitmap>(w, h);
    bitmap->getImage().clear(bitmap->getImage().getBounds(), juce::Colour(colour.red, colour.green, colour.blue, colour.alpha));
    return bitmap;
}

using Overlay = zorv::test::BoxStyleFixture;

struct Scene {
    // The container is 80 x 60 and starts at (10, 10). The child's rectangle is relative to it, so
    // in the picture the child covers (50, 30) to (70, 50).
    SharedPointer<Styled> container = makeOwned<Styled>(CRect(10, 10, 90, 70));
    Scene() {
        auto* child = new CViewContainer(CRect(40, 20, 60, 40));
        child->setBackgroundColor(kYellow);
        // The child has to be opaque, or its background colour would not be painted.
        child->setTransparency(false);
        container->addView(child);
    }
};

TEST_F(Overlay, DefaultsDrawColourBorderAndBitmapUnderTheChildren) {
    Scene scene;
    // The temporary pointer lets go of the bitmap at the end of this statement, so the test relies
    // on the container keeping a reference of its own.
    scene.container->setBackground(solid(20, 20, kGreen).get());
    auto picture = render(100, 80, [&](CDrawContext* context) { scene.container->drawRect(context, CRect(0, 0, 100, 80)); });
    EXPECT_TRUE(zorv::test::goldens().matches(*picture, "overlay-defaults"));
    // The bitmap covers 10 to 30 on both axes, from the container's corner.
    EXPECT_EQ(pixelAt(*picture, 15, 15), kGreen) << "the bitmap from the top-left corner";
    // The container ends at (90, 70), so a border of width 2 takes columns 88 and 89 and rows 68
    // and 69. Pixel (87, 67) is the first one inside it.
    EXPECT_EQ(pixelAt(*picture, 89, 69), kRed) << "outer ring";
    EXPECT_EQ(pixelAt(*picture, 88, 68), kRed) << "inner ring";
    EXPECT_EQ(pixelAt(*picture, 87, 67), kSky);
    EXPECT_EQ(pixelAt(*picture, 60, 40), kYellow) << "the child over all of it";
    EXPECT_EQ(pixelAt(*picture, 5, 5), kWhite);
}

TEST_F(Overlay, PolygonNeedsTwoPoints) {
    Scene scene;
    // One point encloses nothing, so the drawing falls back to the full rectangle, as with no
    // polygon at all.
    scene.container->polygon = {CPoint(0, 0)};
    auto rect = render(100, 80, [&](CDrawContext* context) { scene.container->drawRect(context, CRect(0, 0, 100, 80)); });
    EXPECT_EQ(pixelAt(*rect, 85, 65), kSky) << "one point: the rectangle";
    // The points are relative to the container. Pixel (85, 65) is (75, 55) there, and 75 / 80 + 55
    // / 60 is above 1, so it lies beyond the slanted side and stays white.
    scene.container->polygon = {CPoint(0, 0), CPoint(80, 0), CPoint(0, 60)};
    auto triangle = render(100, 80, [&](CDrawContext* context) { scene.container->drawRect(context, CRect(0, 0, 100, 80)); });
    EXPECT_EQ(pixelAt(*triangle, 85, 65), kWhite);
    EXPECT_EQ(pixelAt(*triangle, 15, 15), kSky);
    // This pixel is on the left edge, where the red border would be if it were drawn.
    EXPECT_EQ(pixelAt(*triangle, 10, 40), kSky) << "no border with a polygon";
}

TEST_F(Overlay, OverlayOverTheChildrenIsClippedToTheUpdate) {
    Scene scene;
    // The overlay is as large as the container and would reach x = 90. The update rectangle ends
    // at x = 60, so pixel 55 is covered and pixel 70 remains untouched.
    scene.container->overlay = solid(80, 60, kMagenta);
    auto picture = render(100, 80, [&](CDrawContext* context) { scene.container->drawRect(context, CRect(0, 0, 60, 80)); });
    EXPECT_EQ(pixelAt(*picture, 55, 35), kMagenta) << "over the child";
    EXPECT_EQ(pixelAt(*picture, 70, 35), kWhite) << "outside the update";
}

TEST_F(Overlay, DisabledContainerDrawsItsDisabledBitmap) {
    Scene scene;
    scene.container->setBackground(solid(20, 20, kGreen).get());
    scene.container->setDisabledBackground(solid(20, 20, kBlue).get());
    // Both bitmaps are set, and the state picks one at drawing time: switching the mouse off is
    // what makes the container count as disabled.
    auto enabled = render(100, 80, [&](CDrawContext* context) { scene.container->drawRect(context, CRect(0, 0, 100, 80)); });
    EXPECT_EQ(pixelAt(*enabled, 15, 15), kGreen);
    scene.container->setMouseEnabled(false);
    auto disabled = render(100, 80, [&](CDrawContext* context) { scene.container->drawRect(context, CRect(0, 0, 100, 80)); });
    EXPECT_EQ(pixelAt(*disabled, 15, 15), kBlue);
}

TEST(OverlayedContainer, PressOnAnEmptyPartIsHandledWithoutFollowUps) {
    Styled container(CRect(0, 0, 100, 100));
    auto* child = new CView(CRect(10, 10, 20, 20));
    container.addView(child);
    // The point misses the child, which ends at 20. The press still counts as handled, so it goes
    // no further, but the container asks for no move or release events.
    CPoint empty(50, 50);
    EXPECT_EQ(container.onMouseDown(empty, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    CPoint where(5, 5);
    // Entering and leaving set and clear the hover flag. The point is again outside the child.
    EXPECT_EQ(container.onMouseEntered(where, 0), kMouseEventHandled);
    EXPECT_TRUE(container.isHovered());
    EXPECT_EQ(container.onMouseExited(where, 0), kMouseEventHandled);
    EXPECT_FALSE(container.isHovered());
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
