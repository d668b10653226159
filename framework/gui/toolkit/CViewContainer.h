#pragma once
// A view that holds child views, drawn bottom to top in the order added and reached by the
// mouse top to bottom.
//
// Children's rectangles are in the container's own coordinates, whose origin is the
// container's top-left corner (`getContentOrigin` in its parent's coordinates).
//
// Mouse presses (`onMouseDown`, point in the parent's coordinates) go to the children from the
// topmost down; a child is asked when it is visible, mouse-enabled, its mouseable area holds
// the point and its `hitTest` agrees. Its answer 1 (handled) makes it the container's
// mouse-down view, which then gets the moves and the release; 3 ends the press with no
// mouse-down view; 0 (not implemented) and 2 (not handled) let the press fall through to the
// next child underneath, so a label lying over a knob does not swallow the knob's presses.
// When no child takes it the container answers 2.
//
// The wheel goes to the topmost child under the point, deepest first; a child that does not
// use it lets the next one underneath try.
//
// Background: the background colour fills the container when its alpha is not 255 or the
// container is opaque (not transparent): an opaque colour on a transparent container is
// skipped. Then the background bitmap (the disabled one while the container is not
// mouse-enabled and has one) is drawn over the container's rectangle starting at the background
// offset inside the bitmap. The colour starts transparent, (255, 255, 255, 0).
//
// A size change moves and stretches the children by their autosize flags when autosizing is on
// (`setAutosizingEnabled`, off at first).
//
// References: `addView` takes over the caller's reference on the view, `removeView` drops it
// when releasing and hands it back otherwise (CBaseObject.h); a failed `addView` leaves it with
// the caller. A child is held for the length of every call the container makes into it, so a
// child may remove itself from inside its handlers. Threading: main (editor) thread only.

#include <vector>

#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/CView.h"

namespace zorv::gui {

class CViewContainer : public CView {
public:
    explicit CViewContainer(const CRect& size);
    ~CViewContainer() override;

    // Adds a view on top (or under `before`), taking over the caller's reference; false for none
    // or a view already attached.
    virtual bool addView(CView* view);
    virtual bool addView(CView* view, CView* before);
    // Adds a view and sets its mouseable area and mouse-enabled flag.
    virtual bool addView(CView* view, const CRect& mouseableArea, bool mouseEnabled = true);
    // Takes a child out (and drops the container's reference when `release`).
    virtual bool removeView(CView* view, bool release = true);
    virtual bool removeAll(bool release = true);
    bool isChild(const CView* view, bool deep = false) const;
    int32_t getNbViews() const { return static_cast<int32_t>(children.size()); }
    CView* getView(int32_t index) const;
    // The topmost visible child under `where` (the container's own coordinates), only among
    // mouse-enabled ones when asked; `deep` descends into child containers and answers the
    // child container itself when none of its children lies under the point.
    virtual CView* getViewAt(const CPoint& where, bool deep = false, bool mouseEnabledOnly = false) const;

    // Sizes the container to its visible children: the new width is the children's right edge
    // plus their left margin, the height their bottom edge plus their top margin (so the margins
    // stay even); the top-left corner stays. False without visible children.
    virtual bool sizeToFit();

    void setBackgroundColor(const CColor& color);
    virtual CColor getBackgroundColor() const { return backgroundColor; }
    void setBackgroundOffset(const CPoint& offset) { backgroundOffset = offset; }
    const CPoint& getBackgroundOffset() const { return backgroundOffset; }
    void setAutosizingEnabled(bool state) { autosizing = state; }
    bool getAutosizingEnabled() const { return autosizing; }

    // Where the container's own coordinates start, in its parent's coordinates.
    virtual CPoint getContentOrigin() const { return size.getTopLeft(); }
    // A rectangle of the container's own coordinates needs redrawing.
    virtual void invalidChildRect(const CRect& rect);

    void setViewSize(const CRect& rect, bool invalid = true) override;
    CPoint& localToFrame(CPoint& point) const override;
    CPoint& frameToLocal(CPoint& point) const override;
    bool attached(CView* parentView) override;
    bool removed(CView* parentView) override;
    bool isTypeOf(const char* name) const override;

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    // Draws the background within `updateRect` (the container's own coordinates).
    virtual void drawBackgroundRect(CDrawContext* context, const CRect& updateRect);

    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const CButtonState& buttons) override;

    // The child that took the current press, or none.
    CView* getMouseDownView() const { return mouseDownView.get(); }

protected:
    // Offers a press to `candidates` (topmost first) at `where` (own coordinates).
    CMouseEventResult routeMouseDown(const std::vector<SharedPointer<CView>>& candidates, const CPoint& where,
                                     const CButtonState& buttons);
    // The children, topmost first, each held.
    std::vector<SharedPointer<CView>> topmostFirst() const;
    void clearMouseDownView() { mouseDownView.reset(); }

    std::vector<CView*> children;

private:
    bool insertView(CView* view, size_t at);

    SharedPointer<CView> mouseDownView;
    CColor backgroundColor = kTransparentCColor;
    CPoint backgroundOffset;
    bool autosizing = false;
};

} // namespace zorv::gui
