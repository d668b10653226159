#pragma once
// A scroll view: a container that shows part of a larger content area, with scroll bars.
//
// Style bits: kHorizontalScrollbar 1, kVerticalScrollbar 2, kDontDrawFrame 4 (else a 1-pixel
// frame is drawn and the content sits inside it), kAutoHideScrollbars 64 (a bar shows only
// while the content is larger than the visible area along its axis). Views added to the scroll
// view go into its scroll container (`getScrollContainer`).
//
// Scroll offset and bar values (v in 0..1, content and visible extents along the axis):
// x = -v·(content - visible) <= 0 and y = v·(content - visible) >= 0, 0 when the content fits,
// each rounded to a whole pixel (floor(o + 0.5)).
// The content moves by (x, -y): children, their `localToFrame` and the mouse follow the offset.
// The scroll container's background stays with the visible area; its background offset counts
// x as every container does and y upwards like the scroll offset, so the negated scroll offset
// (-x, -y) as background offset moves the background together with the children on both axes.
//
// The wheel goes to the children first, then to the bar of its axis. `setContainerSize` with
// `keepVisibleArea` keeps the bar values (limited to the new range), otherwise the view goes
// back to the top-left corner.
//
// Threading: main (editor) thread only.

#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/CScrollbar.h"
#include "framework/gui/toolkit/CViewContainer.h"

namespace zorv::gui {

// The container that holds a scroll view's content, moved by the scroll offset.
class CScrollContainer : public CViewContainer {
public:
    explicit CScrollContainer(const CRect& size) : CViewContainer(size) {}
    void setScrollOffset(const CPoint& offset);
    const CPoint& getScrollOffset() const { return scrollOffset; }
    CPoint getContentOrigin() const override;
    void drawBackgroundRect(CDrawContext* context, const CRect& updateRect) override;

private:
    CPoint scrollOffset;
};

class CScrollView : public CViewContainer, public CControlListener {
public:
    enum Style : int32_t {
        kHorizontalScrollbar = 1 << 0,
        kVerticalScrollbar = 1 << 1,
        kDontDrawFrame = 1 << 2,
        kAutoHideScrollbars = 1 << 6,
    };
    enum Tags : int32_t { kHSBTag = 0x7fff0001, kVSBTag = 0x7fff0002 };

    CScrollView(const CRect& size, const CRect& containerSize, int32_t style, CCoord scrollbarWidth = 16.0,
                CBitmap* background = nullptr);

    // Content views go into the scroll container.
    bool addView(CView* view) override;
    bool addView(CView* view, CView* before) override;
    bool addView(CView* view, const CRect& mouseableArea, bool mouseEnabled = true) override;
    bool removeView(CView* view, bool release = true) override;
    bool removeAll(bool release = true) override;

    virtual void setContainerSize(const CRect& containerSize, bool keepVisibleArea = false);
    const CRect& getContainerSize() const { return containerSize; }
    CPoint getScrollOffset() const { return container->getScrollOffset(); }
    // The visible part of the view (inside the frame, without the bars), in its own coordinates.
    CRect getVisibleArea() const;
    CScrollContainer* getScrollContainer() const { return container; }
    CScrollbar* getHorizontalScrollbar() const { return horizontal; }
    CScrollbar* getVerticalScrollbar() const { return vertical; }
    int32_t getStyle() const { return style; }
    // Changes the style bits of the frame and the auto-hiding (the bars stay as created).
    void setStyle(int32_t value);
    void setFrameColor(const CColor& color) { frameColor = color; }
    // The bars' thickness; the bars and the content are laid out again.
    void setScrollbarWidth(CCoord width);
    CCoord getScrollbarWidth() const { return scrollbarWidth; }

    // A bar moved: scroll the content (subclasses add to this).
    void valueChanged(CControl* control) override;
    void setViewSize(const CRect& rect, bool invalid = true) override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const CButtonState& buttons) override;
    void drawBackgroundRect(CDrawContext* context, const CRect& updateRect) override;

private:
    void layout();
    void applyBars();

    CScrollContainer* container = nullptr;
    CScrollbar* horizontal = nullptr;
    CScrollbar* vertical = nullptr;
    CRect containerSize;
    int32_t style;
    CCoord scrollbarWidth;
    CColor frameColor = kBlackCColor;
};

} // namespace zorv::gui
