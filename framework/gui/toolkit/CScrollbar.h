#pragma once
// A scroll bar: a control whose value 0..1 is the scroll position along one axis (0 at the
// left or top). The scroller's length shows the visible part of the content. A wheel notch
// moves the value by the wheel increment (a turn towards the user, negative distance, moves
// down or right). As on the desktop, a press on the scroller grabs it and a drag moves it with
// the pointer, the grabbed point staying under the pointer; a press on the track beside the
// scroller moves the content by one page (the visible extent) towards the press.
// It draws through an IScrollbarDrawer when one is set (not owned), else as two flat boxes.
//
// Threading: main (editor) thread only.

#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/CControl.h"

namespace zorv::gui {

class CScrollbar;

class IScrollbarDrawer {
public:
    enum ScrollbarDirection : int32_t { kHorizontal = 0, kVertical = 1 };
    virtual ~IScrollbarDrawer() = default;
    virtual void drawScrollbarBackground(CDrawContext* context, const CRect& size, ScrollbarDirection direction,
                                         CScrollbar* bar) = 0;
    virtual void drawScrollbarScroller(CDrawContext* context, const CRect& size, ScrollbarDirection direction,
                                       CScrollbar* bar) = 0;
};

class CScrollbar : public CControl {
public:
    using ScrollbarDirection = IScrollbarDrawer::ScrollbarDirection;
    static constexpr ScrollbarDirection kHorizontal = IScrollbarDrawer::kHorizontal;
    static constexpr ScrollbarDirection kVertical = IScrollbarDrawer::kVertical;

    CScrollbar(const CRect& size, CControlListener* listener, int32_t tag, ScrollbarDirection direction);

    ScrollbarDirection getDirection() const { return direction; }
    // The content's and the visible part's extents along the bar's axis.
    void setExtents(CCoord content, CCoord visible);
    CCoord getContentExtent() const { return contentExtent; }
    CCoord getVisibleExtent() const { return visibleExtent; }
    void setWheelIncrement(float value) { wheelIncrement = value; }
    float getWheelIncrement() const { return wheelIncrement; }
    void setDrawer(IScrollbarDrawer* value) { drawer = value; }
    IScrollbarDrawer* getDrawer() const { return drawer; }
    // The scroller's rectangle for the current value.
    CRect getScrollerRect() const;

    void draw(CDrawContext* context) override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const CButtonState& buttons) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;

private:
    void setValueAndNotify(float newValue);
    void dragTo(const CPoint& where);
    void pageTowards(double sign);
    ScrollbarDirection direction;
    CCoord contentExtent = 0.0;
    CCoord visibleExtent = 0.0;
    float wheelIncrement = 0.1f;
    IScrollbarDrawer* drawer = nullptr;
    bool dragging = false;  // scrolling is no parameter edit: no beginEdit/endEdit
    CCoord grabOffset = 0.0;  // where the scroller was grabbed, from its start along the axis
};

} // namespace zorv::gui
