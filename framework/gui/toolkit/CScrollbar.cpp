/*
 * Maps a scroll value to a scroller rectangle, and maps wheel turns, drags and track presses back
 * to a value. Drawing, hit testing and dragging share one geometry function, so what is seen is
 * what can be grabbed. User input that really changes the value notifies through valueChanged;
 * setting the extents only changes the proportions and notifies nobody.
 */
#include "framework/gui/toolkit/CScrollbar.h"

#include <algorithm>

#include "framework/gui/toolkit/CDrawContext.h"

namespace zorv::gui {

CScrollbar::CScrollbar(const CRect& size, CControlListener* listener, int32_t tag, ScrollbarDirection direction)
    : CControl(size, listener, tag), direction(direction) {
    value = 0.0f;
}

void CScrollbar::setExtents(CCoord content, CCoord visible) {
    contentExtent = content;
    visibleExtent = visible;
    setDirty(true);
}

CRect CScrollbar::getScrollerRect() const {
    const bool vertical = direction == kVertical;
    const CCoord length = vertical ? size.getHeight() : size.getWidth();
    const double fraction = contentExtent > 0.0 ? std::clamp(visibleExtent / contentExtent, 0.0, 1.0) : 1.0;
    // The scroller is at least 8 pixels long, or the whole bar if that is shorter. With length
    // 200, content 1000 and 250 visible it is 50 long, and at value 0.5 it starts at 150 * 0.5 =
    // 75. Without content the fraction is 1 and it fills the bar.
    const CCoord scroller = std::max<CCoord>(length * fraction, std::min<CCoord>(length, 8.0));
    const CCoord start = (length - scroller) * getValue();
    CRect r = size;
    if (vertical) {
        r.top = size.top + start;
        r.bottom = r.top + scroller;
    } else {
        r.left = size.left + start;
        r.right = r.left + scroller;
    }
    return r;
}

void CScrollbar::draw(CDrawContext* context) {
    if (drawer != nullptr) {
        drawer->drawScrollbarBackground(context, size, direction, this);
        drawer->drawScrollbarScroller(context, getScrollerRect(), direction, this);
    } else {
        context->setDrawMode(kAliasing);
        context->setFillColor(CColor(220, 220, 220));
        context->drawRect(size, kDrawFilled);
        context->setFillColor(CColor(130, 130, 130));
        context->drawRect(getScrollerRect(), kDrawFilled);
    }
    setDirty(false);
}

bool CScrollbar::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                         const CButtonState& buttons) {
    if ((axis == kMouseWheelAxisY) != (direction == kVertical))
        return false;
    const float before = getValue();
    setValue(before - distance * wheelIncrement);
    // An unchanged value is reported as not handled, so the caller can offer the wheel to
    // something else.
    if (getValue() == before)
        return false;
    valueChanged();
    invalid();
    return true;
}

CMouseEventResult CScrollbar::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    const CRect scroller = getScrollerRect();
    const bool vertical = direction == kVertical;
    const CCoord at = vertical ? where.y : where.x;
    const CCoord scrollerStart = vertical ? scroller.top : scroller.left;
    const CCoord scrollerEnd = vertical ? scroller.bottom : scroller.right;
    if (at >= scrollerStart && at < scrollerEnd) {
        // Grabbed: the scroller follows the pointer keeping the grabbed point under it.
        dragging = true;
        grabOffset = at - scrollerStart;
        return kMouseEventHandled;
    }
    // A press on the track beside the scroller moves one page towards the press.
    pageTowards(at < scrollerStart ? -1.0 : 1.0);
    return kMouseEventHandled;
}

CMouseEventResult CScrollbar::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (dragging)
        dragTo(where);
    return kMouseEventHandled;
}

CMouseEventResult CScrollbar::onMouseUp(CPoint& where, const CButtonState& buttons) {
    dragging = false;
    return kMouseEventHandled;
}

void CScrollbar::setValueAndNotify(float newValue) {
    const float before = getValue();
    setValue(newValue);
    // The value is read back instead of comparing newValue, so only a change that setValue really
    // made is notified.
    if (getValue() != before) {
        valueChanged();
        invalid();
    }
}

void CScrollbar::dragTo(const CPoint& where) {
    const bool vertical = direction == kVertical;
    const CRect scroller = getScrollerRect();
    const CCoord length = vertical ? size.getHeight() : size.getWidth();
    const CCoord travel = length - (vertical ? scroller.getHeight() : scroller.getWidth());
    // A scroller that fills the bar has nowhere to go, and the division below would be by zero.
    if (travel <= 0.0)
        return;
    // Example: bar length 200, scroller 50, so the travel is 150; grabbed 10 pixels into the
    // scroller with the pointer now at 85 from the bar's start, the scroller starts at 75 and the
    // value is 0.5.
    const CCoord start = (vertical ? where.y - size.top : where.x - size.left) - grabOffset;
    setValueAndNotify(static_cast<float>(start / travel));
}

void CScrollbar::pageTowards(double sign) {
    const CCoord hidden = contentExtent - visibleExtent;
    if (hidden <= 0.0)
        return;
    // A page is expressed as a share of the hidden extent, because the value spans only that: with
    // content 1000 and 250 visible, the step is 250 / 750, a third of the range, which scrolls by
    // 250 pixels.
    setValueAndNotify(getValue() + static_cast<float>(sign * visibleExtent / hidden));
}

} // namespace zorv::gui
