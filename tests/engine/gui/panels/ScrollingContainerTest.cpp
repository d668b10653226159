// The styled scroll view: defaults without any style, the workspace from its size or from a
// bitmap, the scroll-bar drawer (round scrollers, extra width, nothing for transparent
// colours) and wheel steps scaled to the workspace. Each test uses its own style class.
#include <gtest/gtest.h>

#include "engine/gui/panels/ScrollingContainer.h"
#include "tests/framework/gui/BoxStyleFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::gui;
using zorv::test::pixelAt;

constexpr CColor kWhite(255, 255, 255, 255);
constexpr CColor kRed(255, 0, 0, 255);

using ScrollView = zorv::test::BoxStyleFixture;

// The drawer's scroller for a bar rectangle, on a white picture.
SharedPointer<CBitmap> drawScroller(Halvern::ScrollbarDrawer& drawer, const CRect& bar,
                                    IScrollbarDrawer::ScrollbarDirection direction) {
    // The canvas starts at the origin, so the coordinates of a bar rectangle are also the pixel
    // coordinates that the tests read back.
    auto context = COffscreenContext::create(nullptr, 40, 40);
    context->beginDraw();
    // Filling everything white first gives untouched pixels a known value, so a test can tell
    // "nothing drawn here" from "drawn in the scroller colour".
    context->setFillColor(kWhite);
    context->drawRect(CRect(0, 0, 40, 40), kDrawFilled);
    // The background comes first so that the scroller ends up on top of it. No scroll bar is
    // passed, so the result has to follow from the rectangle, the direction and the drawer's own
    // fields.
    drawer.drawScrollbarBackground(context.get(), bar, direction, nullptr);
    drawer.drawScrollbarScroller(context.get(), bar, direction, nullptr);
    context->endDraw();
    // The picture is handed out only after endDraw. The shared pointer holds its own reference, so
    // the bitmap outlives the context, which goes away when this function returns.
    return SharedPointer<CBitmap>(context->getBitmap());
}

// The style class name is a template argument, which cannot be a string literal, so each name is a
// constant array of its own.
constexpr char kBare[] = "ScrollBare";

TEST_F(ScrollView, DefaultsWithoutAnyStyle) {
    useStyle("");
    auto view = makeOwned<Halvern::ScrollingContainer<kBare>>();
    EXPECT_EQ(view->getViewSize(), CRect(0, 0, 1, 1));
    EXPECT_EQ(view->getContainerSize(), CRect(0, 0, 1, 1));
    ASSERT_NE(view->getVerticalScrollbar(), nullptr);
    // The view itself draws both of its bars, which is why its colour fields decide what is
    // painted. The cast names the drawer base, so both sides compare as the same pointer type.
    EXPECT_EQ(view->getVerticalScrollbar()->getDrawer(), static_cast<IScrollbarDrawer*>(view.get()));
    EXPECT_EQ(view->getHorizontalScrollbar()->getDrawer(), static_cast<IScrollbarDrawer*>(view.get()));
    EXPECT_EQ(view->scrollerColor, kTransparentCColor);
    EXPECT_TRUE(view->isTransparent());
    EXPECT_EQ(view->getStyle() & CScrollView::kAutoHideScrollbars, 0);
    auto picture = drawScroller(*view, CRect(10, 0, 20, 30), IScrollbarDrawer::kVertical);
    // The point (15, 5) lies inside the bar (x 10 to 20, y 0 to 30), so paint from either the
    // background or the scroller would show here.
    EXPECT_EQ(pixelAt(*picture, 15, 5), kWhite) << "transparent colours draw nothing";
}

constexpr char kSized[] = "ScrollSized";

TEST_F(ScrollView, ScrollbarWidthAndAFlatWorkspaceSize) {
    // The workspace size has one usable side, 800, and one zero side. The zero discards the whole
    // entry, so the 800 is not kept and the workspace becomes 100 by 80. The width entry carries
    // no class name and still applies to this class.
    useStyle("ScrollSized.position=[0, 0]\nScrollSized.size=[100, 80]\nScrollSized.workspaceSize=[800, 0]\n"
             "scrollbarWidth=14\nScrollSized.backgroundColor=#FF0000\n");
    auto view = makeOwned<Halvern::ScrollingContainer<kSized>>();
    EXPECT_EQ(view->getContainerSize(), CRect(0, 0, 100, 80)) << "a zero side: the view rectangle";
    EXPECT_EQ(view->getVerticalScrollbar()->getViewSize().getWidth(), 14.0) << "the bare entry";
    EXPECT_FALSE(view->isTransparent());
    // Only the alpha changes here, from 255 to 254, and that is enough to make the view
    // transparent again: setting the colour also updates the flag, and an almost opaque colour
    // does not count as opaque.
    view->setBackgroundColor(CColor(255, 0, 0, 254));
    EXPECT_TRUE(view->isTransparent());
}

constexpr char kPictured[] = "ScrollPictured";

TEST_F(ScrollView, WorkspaceBitmapSetsTheWorkspace) {
    useStyle("");
    // The bitmap is written before the second style is set, because that style contains the path
    // returned here.
    const std::string bitmap = writeBitmap("skin/workspace.png", 1200, 900, kRed);
    useStyle("ScrollPictured.size=[200, 100]\nScrollPictured.workspaceSize=[300, 300]\n"
             "ScrollPictured.workspaceBackgroundBitmap=" + bitmap + "\n");
    auto view = makeOwned<Halvern::ScrollingContainer<kPictured>>();
    // The picture's 1200 by 900 wins over the 300 by 300 that the style also asks for.
    EXPECT_EQ(view->getContainerSize(), CRect(0, 0, 1200, 900));
    EXPECT_NE(view->getBackground(), nullptr);
    // The pointers are compared, so the view and its inner container must share one bitmap object
    // rather than hold two equal ones.
    EXPECT_EQ(view->getScrollContainer()->getBackground(), view->getBackground());
}

// The drawer is used here without a view or a style, so its fields are set by hand and the
// geometry can be checked alone.
TEST_F(ScrollView, RoundScrollerIsLongEnoughAndWidened) {
    Halvern::ScrollbarDrawer drawer;
    drawer.roundStyle = true;
    drawer.scrollerColor = kRed;
    const CRect bar(10, 0, 18, 5);  // a vertical bar 8 wide, a scroller 5 long
    // A round scroller needs room for both of its ends. The bar is only 5 long, so the length is
    // raised to 16, twice its width of 8, while the width stays as it is.
    EXPECT_EQ(drawer.getScrollerHeight(bar, IScrollbarDrawer::kVertical), 16.0);
    EXPECT_EQ(drawer.getScrollerWidth(bar, IScrollbarDrawer::kVertical), 8.0);
    EXPECT_EQ(drawer.scrollerRect(bar, IScrollbarDrawer::kVertical), CRect(10, 0, 18, 16));
    auto round = drawScroller(drawer, bar, IScrollbarDrawer::kVertical);
    EXPECT_EQ(pixelAt(*round, 14, 8), kRed);
    EXPECT_EQ(pixelAt(*round, 10, 0), kWhite) << "the corner is rounded (radius 4)";
    // Row 17 lies just past the lengthened scroller, which ends at 16.
    EXPECT_EQ(pixelAt(*round, 14, 17), kWhite);

    drawer.scrollerExtraWidth = 2;
    // The extra 2 is added on each side: 10 - 2 = 8 and 18 + 2 = 20. The length stays 16, so it
    // follows the bar's own width of 8 and not the widened 12.
    EXPECT_EQ(drawer.scrollerRect(bar, IScrollbarDrawer::kVertical), CRect(8, 0, 20, 16)) << "12 wide";
    // For a horizontal bar the axes change places: x is lengthened from 5 to 16, and y grows from
    // 10..18 to 8..20.
    EXPECT_EQ(drawer.scrollerRect(CRect(0, 10, 5, 18), IScrollbarDrawer::kHorizontal), CRect(0, 8, 16, 20));

    // Without the round style neither the rounding nor the minimum length applies: the corner
    // pixel is painted, and row 7 is already past the bar's end at 5.
    drawer.roundStyle = false;
    drawer.scrollerExtraWidth = 0;
    auto square = drawScroller(drawer, bar, IScrollbarDrawer::kVertical);
    EXPECT_EQ(pixelAt(*square, 10, 0), kRed);
    EXPECT_EQ(pixelAt(*square, 14, 7), kWhite) << "not round: the bar's own length";
}

constexpr char kTall[] = "ScrollTall";

TEST_F(ScrollView, WheelStepFollowsTheWorkspace) {
    // The template and the bare entry give different colours, so the colour found below shows
    // which of the two was read.
    useStyle("ScrollTall.size=[100, 200]\nScrollTall.workspaceSize=[100, 1000]\nScrollTall.autohideScrollbars=true\n"
             "ScrollTall.template=ScrollBase\nScrollBase.scrollerColor=#FF0000\nscrollerColor=#0000FF\n");
    auto view = makeOwned<Halvern::ScrollingContainer<kTall>>();
    EXPECT_NE(view->getStyle() & CScrollView::kAutoHideScrollbars, 0);
    EXPECT_EQ(view->getVerticalScrollbar()->getViewSize().getWidth(), 10.0) << "the built-in width";
    EXPECT_EQ(view->scrollerColor, CColor(0, 0, 255, 255)) << "the bare entry; the template's is not read";
    // With a workspace 1000 high, a step of 0.01 amounts to 10 units of it.
    EXPECT_FLOAT_EQ(view->getVerticalScrollbar()->getWheelIncrement(), 0.01f);
    // A height of 0 offers nothing to scale a step to, so the increment worked out for 1000 has to
    // survive the call.
    view->setContainerSize(CRect(0, 0, 100, 0));
    EXPECT_FLOAT_EQ(view->getVerticalScrollbar()->getWheelIncrement(), 0.01f) << "height 0 leaves it";
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
