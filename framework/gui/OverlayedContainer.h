#pragma once
// The framework's styled view container: a background colour (or a solid-colour polygon), a
// border, a background bitmap (over the whole container or at its own size) and an overlay
// bitmap, each under or over the children, and a hover state. Derived containers answer the
// style questions from their style records; the answers here are the defaults (stretched
// background, overlay over the children, border under them, no overlay, no polygon, blocking
// presses).
//
// - Colour: drawn when its alpha is not 255 or the container is opaque; a polygon of two or more
//   points is filled and stroked in it instead of the rectangle (and then no border is drawn);
//   a one-point polygon is ignored.
// - Background bitmap: the disabled-state bitmap while the container is not mouse-enabled and
//   has one, else the background bitmap; drawn clipped, at the container's background offset.
// - Overlay: over the children it is clipped to the update rectangle.
// - A press that no child takes is still handled (3: no moves or release follow) while
//   `blocksMouse` is true, so it never falls through to views underneath.
//
// Threading: main (editor) thread only.

#include <vector>

#include "framework/gui/IBorderDrawer.h"
#include "framework/gui/IHoverable.h"
#include "framework/gui/toolkit/CViewContainer.h"

namespace Halvern {

class OverlayedContainer : public zorv::gui::CViewContainer, public IHoverable, public IBorderDrawer {
public:
    // The style of a container in one variant, as the derived containers keep it: the bitmaps
    // are borrowed from the style sheet; the polygon is used from two points on.
    struct IProperties {
        virtual ~IProperties() = default;
        zorv::gui::CBitmap* backgroundBitmap = nullptr;
        zorv::gui::CBitmap* overlayBitmap = nullptr;
        zorv::gui::CColor backgroundColor = zorv::gui::kTransparentCColor;
        std::vector<zorv::gui::CPoint> solidColorPolygon;
        bool overlayOverChilds = true;
        bool borderOverChilds = false;
        bool stretchBackgroundBitmap = true;
    };

    explicit OverlayedContainer(const zorv::gui::CRect& size) : CViewContainer(size) {}

    virtual bool stretchBackgroundBitmap() const { return true; }
    virtual bool overlayOverChilds() const { return true; }
    virtual bool borderOverChilds() const { return false; }
    virtual zorv::gui::CBitmap* getOverlayBitmap() const { return nullptr; }
    virtual const std::vector<zorv::gui::CPoint>* getSolidColorPolygon() const { return nullptr; }
    virtual zorv::gui::CBitmap* getBackgroundBitmap() const;
    virtual void drawBackgroundBitmap(zorv::gui::CDrawContext* context, const zorv::gui::CRect& rect);
    virtual void drawBitmapClipped(zorv::gui::CDrawContext* context, const zorv::gui::CRect& rect,
                                   zorv::gui::CBitmap* bitmap, float alpha);
    void hoverChanged() override { invalid(); }
    virtual bool blocksMouse() const { return true; }

    const IBorderProperties* getBorderProperties() const override { return &border; }

    void drawRect(zorv::gui::CDrawContext* context, const zorv::gui::CRect& updateRect) override;
    void drawBackgroundRect(zorv::gui::CDrawContext* context, const zorv::gui::CRect& updateRect) override;
    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseEntered(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseExited(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;

    bool isHovered() const { return hovered; }

protected:
    zorv::gui::CRect localRect() const { return {0, 0, size.getWidth(), size.getHeight()}; }

    bool hovered = false;
    bool hasHover = true;
    IBorderProperties border;
};

} // namespace Halvern
