/*
 * Shows a movable part of a larger content area. The layout step works out the visible area,
 * places the inner container and the bars in it and tells the bars their extents; then the bar
 * values are turned into a pixel offset, which the container works into its content origin. The
 * bar values are the lasting scroll state, and the offset is derived from them again after a
 * layout or a bar movement. Views added or removed by callers are passed on to the inner
 * container, while that container and the bars are children of the scroll view itself.
 */
#include "framework/gui/toolkit/CScrollView.h"

#include <algorithm>
#include <cmath>

#include "framework/gui/toolkit/CDrawContext.h"

namespace zorv::gui {

void CScrollContainer::setScrollOffset(const CPoint& wanted) {
    // Content lands on whole pixels.
    const CPoint offset(std::floor(wanted.x + 0.5), std::floor(wanted.y + 0.5));
    // Compared after rounding, so a bar movement of less than a pixel (2.3 to 2.4, both 2) causes
    // no repaint.
    if (offset == scrollOffset)
        return;
    scrollOffset = offset;
    invalid();
}

CPoint CScrollContainer::getContentOrigin() const {
    // The two axes have opposite signs: with the container at (1, 1) and the offset (-30, 50), the
    // content origin is (-29, -49), so the content has moved left and up.
    return {size.left + scrollOffset.x, size.top - scrollOffset.y};
}

void CScrollContainer::drawBackgroundRect(CDrawContext* context, const CRect& updateRect) {
    // The background belongs to the visible area, not to the moving content.
    CDrawContext::Transform still(*context, CGraphicsTransform::translation(-scrollOffset.x, scrollOffset.y));
    const CRect local(0.0, 0.0, size.getWidth(), size.getHeight());
    const CColor color = getBackgroundColor();
    // On a transparent container an opaque colour is not filled but a translucent one is; the
    // scroll view makes its container transparent when it creates it.
    if (color.alpha != 255 || !isTransparent()) {
        context->setFillColor(color);
        context->setDrawMode(kAliasing);
        context->drawRect(local, kDrawFilled);
    }
    CBitmap* bitmap = !getMouseEnabled() && getDisabledBackground() ? getDisabledBackground() : getBackground();
    if (bitmap != nullptr) {
        const CPoint offset = getBackgroundOffset();
        bitmap->draw(context, local, CPoint(offset.x, -offset.y), getAlphaValue());
    }
}

CScrollView::CScrollView(const CRect& size, const CRect& content, int32_t style, CCoord scrollbarWidth,
                         CBitmap* background)
    : CViewContainer(size), containerSize(content), style(style), scrollbarWidth(scrollbarWidth) {
    if (background != nullptr)
        setBackground(background);
    container = new CScrollContainer(CRect(0, 0, size.getWidth(), size.getHeight()));
    container->setTransparency(true);
    // The base class is named on purpose: the addView overrides here forward to the container, so
    // an unqualified call would try to add the container to itself.
    CViewContainer::addView(container);
    if (style & kHorizontalScrollbar) {
        horizontal = new CScrollbar(CRect(), this, kHSBTag, CScrollbar::kHorizontal);
        CViewContainer::addView(horizontal);
    }
    if (style & kVerticalScrollbar) {
        vertical = new CScrollbar(CRect(), this, kVSBTag, CScrollbar::kVertical);
        CViewContainer::addView(vertical);
    }
    // Runs last because the visible area depends on which bars exist; until then the bars have
    // empty rectangles.
    layout();
}

bool CScrollView::addView(CView* view) {
    return container->addView(view);
}

bool CScrollView::addView(CView* view, CView* before) {
    return container->addView(view, before);
}

bool CScrollView::addView(CView* view, const CRect& area, bool enabled) {
    return container->addView(view, area, enabled);
}

bool CScrollView::removeView(CView* view, bool release) {
    return container->removeView(view, release);
}

bool CScrollView::removeAll(bool release) {
    return container->removeAll(release);
}

CRect CScrollView::getVisibleArea() const {
    CRect visible(0.0, 0.0, size.getWidth(), size.getHeight());
    if (!(style & kDontDrawFrame))
        visible.inset(1.0, 1.0);
    const bool autohide = (style & kAutoHideScrollbars) != 0;
    // Both bars are judged against the area before either takes room. With auto-hiding and a
    // frame, a 100 by 100 view offers 98 by 98; content 50 wide and 300 high shows only the
    // vertical bar, and a bar width of 16 moves the right edge from 99 to 83.
    const bool showV = vertical != nullptr && (!autohide || containerSize.getHeight() > visible.getHeight());
    const bool showH = horizontal != nullptr && (!autohide || containerSize.getWidth() > visible.getWidth());
    if (showV)
        visible.right -= scrollbarWidth;
    if (showH)
        visible.bottom -= scrollbarWidth;
    return visible;
}

void CScrollView::layout() {
    const CRect visible = getVisibleArea();
    const CRect inner = (style & kDontDrawFrame) ? CRect(0.0, 0.0, size.getWidth(), size.getHeight())
                                                 : CRect(1.0, 1.0, size.getWidth() - 1.0, size.getHeight() - 1.0);
    container->setViewSize(visible);
    if (vertical != nullptr) {
        // Visibility is read from the geometry, so it agrees with the room getVisibleArea set
        // aside; a bar that took no room gets a rectangle of zero thickness and is hidden.
        const bool shown = visible.right < inner.right;
        vertical->setViewSize(CRect(visible.right, inner.top, inner.right, visible.bottom));
        vertical->setVisible(shown);
        vertical->setExtents(containerSize.getHeight(), visible.getHeight());
    }
    if (horizontal != nullptr) {
        const bool shown = visible.bottom < inner.bottom;
        horizontal->setViewSize(CRect(inner.left, visible.bottom, visible.right, inner.bottom));
        horizontal->setVisible(shown);
        horizontal->setExtents(containerSize.getWidth(), visible.getWidth());
    }
    // Must follow the container's resizing, since the offset is computed from the container's
    // current view size.
    applyBars();
}

// An axis without a bar, or whose content fits, stays at 0, which also keeps the difference from
// going negative. For content 500 high, 200 visible and a bar value of 0.5, y is 0.5 * 300 = 150.
void CScrollView::applyBars() {
    const CRect visible = container->getViewSize();
    CPoint offset;
    if (horizontal != nullptr && containerSize.getWidth() > visible.getWidth())
        offset.x = -horizontal->getValue() * (containerSize.getWidth() - visible.getWidth());
    if (vertical != nullptr && containerSize.getHeight() > visible.getHeight())
        offset.y = vertical->getValue() * (containerSize.getHeight() - visible.getHeight());
    container->setScrollOffset(offset);
}

void CScrollView::setStyle(int32_t value) {
    style = value;
    layout();
    invalid();
}

void CScrollView::setScrollbarWidth(CCoord width) {
    scrollbarWidth = width;
    layout();
    invalid();
}

void CScrollView::valueChanged(CControl* control) {
    if (control == horizontal || control == vertical)
        applyBars();
}

void CScrollView::setContainerSize(const CRect& content, bool keepVisibleArea) {
    containerSize = content;
    // The bars are reset before the layout, so the offset is computed once from the new size and
    // the new values.
    if (!keepVisibleArea) {
        if (horizontal != nullptr)
            horizontal->setValue(0.0f);
        if (vertical != nullptr)
            vertical->setValue(0.0f);
    }
    layout();
    // The layout has already moved the content; these virtual calls let a subclass that overrides
    // valueChanged react to the new size as well.
    if (horizontal != nullptr)
        valueChanged(horizontal);
    if (vertical != nullptr)
        valueChanged(vertical);
    invalid();
}

void CScrollView::setViewSize(const CRect& rect, bool invalid) {
    CViewContainer::setViewSize(rect, invalid);
    // The layout uses the container without a check, so it has to wait until one exists.
    if (container != nullptr)
        layout();
}

bool CScrollView::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                          const CButtonState& buttons) {
    // Keeps the view alive through the call: a child's wheel handler may drop the last other
    // reference, and the bars are read afterwards.
    SharedPointer<CView> self(this);
    const CPoint local = where - getContentOrigin();
    if (container->isVisible() && container->getViewSize().pointInside(local) &&
        container->onWheel(local, axis, distance, buttons))
        return true;
    // Reached only when the content did not take the wheel. A hidden bar is not asked, so content
    // that fits under auto-hiding leaves the wheel unhandled.
    CScrollbar* bar = axis == kMouseWheelAxisY ? vertical : horizontal;
    return bar != nullptr && bar->isVisible() && bar->onWheel(local, axis, distance, buttons);
}

void CScrollView::drawBackgroundRect(CDrawContext* context, const CRect& updateRect) {
    CViewContainer::drawBackgroundRect(context, updateRect);
    // Stroked after the base background so that it lies on top; the one-pixel inset in
    // getVisibleArea keeps the content off it.
    if (!(style & kDontDrawFrame)) {
        context->setFrameColor(frameColor);
        context->setLineWidth(1.0);
        context->setDrawMode(kAliasing);
        context->drawRect(CRect(0.0, 0.0, size.getWidth(), size.getHeight()), kDrawStroked);
    }
}

} // namespace zorv::gui
