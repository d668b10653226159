#include "framework/gui/IScrollingContainer.h"

namespace Halvern {

using zorv::gui::CPoint;
using zorv::gui::CRect;

IScrollingContainer::IScrollingContainer(const CRect& size, const CPoint& contentSize, int32_t scrollbarWidth)
    : CScrollView(size, contentRect(size, contentSize), kStyle, static_cast<zorv::gui::CCoord>(scrollbarWidth)) {
    // Our scroll view does not pass its first content size through `setContainerSize`, so the
    // wheel steps of that content size are set here.
    updateWheelIncrements();
}

CRect IScrollingContainer::contentRect(const CRect& size, const CPoint& contentSize) {
    if (contentSize.x * contentSize.y == 0.0)
        return size;
    return CRect(0, 0, contentSize.x, contentSize.y);
}

void IScrollingContainer::valueChanged(zorv::gui::CControl* control) {
    CScrollView::valueChanged(control);
    const CPoint offset = getScrollOffset();
    getScrollContainer()->setBackgroundOffset(CPoint(-offset.x, -offset.y));
}

void IScrollingContainer::setContainerSize(const CRect& containerSize, bool keepVisibleArea) {
    CScrollView::setContainerSize(containerSize, keepVisibleArea);
    updateWheelIncrements();
}

void IScrollingContainer::updateWheelIncrements() {
    const CRect& content = getContainerSize();
    const CRect& view = getViewSize();
    // The ratio is taken in double precision and rounded to float, then scaled by 0.05 (a
    // double) and rounded again as the wheel increment.
    if (auto* bar = getHorizontalScrollbar(); bar != nullptr && content.getWidth() != 0.0)
        bar->setWheelIncrement(static_cast<float>(0.05 * static_cast<float>(view.getWidth() / content.getWidth())));
    if (auto* bar = getVerticalScrollbar(); bar != nullptr && content.getHeight() != 0.0)
        bar->setWheelIncrement(static_cast<float>(0.05 * static_cast<float>(view.getHeight() / content.getHeight())));
}

} // namespace Halvern
