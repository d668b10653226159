// The scrolling panel: a zero content side, the background moving with the children, and the
// wheel step scaled to the content.
#include <gtest/gtest.h>

#include "framework/gui/IScrollingContainer.h"
#include "framework/gui/toolkit/CFrame.h"

namespace {

using Halvern::IScrollingContainer;
using zorv::gui::CPoint;
using zorv::gui::CRect;
using zorv::gui::makeOwned;

TEST(IScrollingContainer, ZeroContentSideMakesTheContentTheViewRectangle) {
    const CRect view(10, 20, 210, 220);
    // One zero side is enough. For (0, 300) the 300 is dropped as well, and the content takes both
    // the corner and the size of the view, (10, 20, 210, 220), instead of a rectangle that starts
    // at the origin.
    for (CPoint content : {CPoint(0, 300), CPoint(400, 0)}) {
        auto container = makeOwned<IScrollingContainer>(view, content, 10);
        EXPECT_EQ(container->getContainerSize(), view) << content.x << "x" << content.y;
        EXPECT_EQ(container->getStyle(), 7);
    }
    auto container = makeOwned<IScrollingContainer>(view, CPoint(400, 300), 10);
    EXPECT_EQ(container->getContainerSize(), CRect(0, 0, 400, 300));
}

TEST(IScrollingContainer, BackgroundMovesWithTheChildren) {
    // The frame keeps its creator's reference until `close`; this pointer holds one more.
    zorv::gui::SharedPointer<zorv::gui::CFrame> frame(new zorv::gui::CFrame(CRect(0, 0, 300, 300), nullptr));
    auto* container = new IScrollingContainer(CRect(0, 0, 200, 200), CPoint(600, 1000), 10);
    frame->addView(container);
    auto* child = new zorv::gui::CView(CRect(100, 100, 110, 110));
    container->addView(child);
    CPoint before(0, 0);
    child->localToFrame(before);
    container->getVerticalScrollbar()->setValue(0.5f);
    // Each `setValue` is followed by `valueChanged`, which reports the new value, so both bars
    // have reported before the offset is read.
    container->getVerticalScrollbar()->valueChanged();
    container->getHorizontalScrollbar()->setValue(0.25f);
    container->getHorizontalScrollbar()->valueChanged();
    CPoint after(0, 0);
    child->localToFrame(after);
    // The two parts of the offset differ in sign: x is stored negative and y positive. The
    // background offset is the negation of both, while the children move by -102 and -405, towards
    // the top left on both axes.
    const CPoint offset = container->getScrollOffset();
    EXPECT_EQ(offset, CPoint(-102, 405));  // -(0.25 × 410) rounded, 0.5 × 810 (bars take 10)
    EXPECT_EQ(container->getScrollContainer()->getBackgroundOffset(), CPoint(102, -405));
    EXPECT_EQ(after - before, CPoint(-102, -405)) << "the children moved by the same amount";
    frame->close();
}

TEST(IScrollingContainer, OneWheelStepIsAFifthOfTheVisibleShare) {
    auto container = makeOwned<IScrollingContainer>(CRect(0, 0, 400, 200), CPoint(500, 1000), 10);
    // The step is the view's side over the content's side, divided by 20: 200 / 1000 / 20 = 0.01
    // vertically and 400 / 500 / 20 = 0.04 horizontally.
    EXPECT_FLOAT_EQ(container->getVerticalScrollbar()->getWheelIncrement(), 0.01f);
    EXPECT_FLOAT_EQ(container->getHorizontalScrollbar()->getWheelIncrement(), 0.04f);
    // The point lies in the rightmost 10 units, where the vertical bar is. A wheel distance of -1
    // raises the value by one step, from 0 to 0.01.
    container->getVerticalScrollbar()->onWheel(CPoint(395, 100), zorv::gui::kMouseWheelAxisY, -1.0f, 0);
    EXPECT_FLOAT_EQ(container->getVerticalScrollbar()->getValue(), 0.01f);
    // Doubling the content height halves the vertical step, 200 / 2000 / 20 = 0.005. The width of
    // 0 cannot serve as a divisor, so the horizontal step stays as it was.
    container->setContainerSize(CRect(0, 0, 0, 2000));
    EXPECT_FLOAT_EQ(container->getVerticalScrollbar()->getWheelIncrement(), 0.005f);
    EXPECT_FLOAT_EQ(container->getHorizontalScrollbar()->getWheelIncrement(), 0.04f) << "a zero extent keeps it";
}

} // namespace
