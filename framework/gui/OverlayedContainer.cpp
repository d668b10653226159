/*
 * Paints a container's layers below and above its children, and tracks hover. drawBackgroundRect
 * lays down the colour or polygon, the bitmap and an overlay that belongs underneath; drawRect
 * runs the base class's drawing first and then adds the border or overlay that the style wants on
 * top. Both put the style questions to virtual getters at each draw, so a derived class can change
 * its answers between draws. Painting uses local coordinates starting at (0, 0).
 */
#include "framework/gui/OverlayedContainer.h"

#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/CGraphicsTransform.h"

namespace Halvern {

using zorv::gui::CBitmap;
using zorv::gui::CDrawContext;
using zorv::gui::CPoint;
using zorv::gui::CRect;

CBitmap* OverlayedContainer::getBackgroundBitmap() const {
    if (getDisabledBackground() != nullptr && !getMouseEnabled())
        return getDisabledBackground();
    return getBackground();
}

void OverlayedContainer::drawBackgroundBitmap(CDrawContext* context, const CRect& rect) {
    drawBitmapClipped(context, rect, getBackgroundBitmap(), 1.0f);
}

void OverlayedContainer::drawBitmapClipped(CDrawContext* context, const CRect& rect, CBitmap* bitmap, float alpha) {
    if (bitmap == nullptr)
        return;
    CRect saved;
    context->getClipRect(saved);
    // The new clip only narrows the one in force: 0 to 100 within a current clip of 50 to 200
    // leaves 50 to 100. The old clip must be put back, or later drawing would be cut off too.
    CRect clip = rect;
    clip.bound(saved);
    context->setClipRect(clip);
    // Unstretched, a 40 by 20 bitmap gets the target (0, 0, 40, 20), whatever the container's
    // size.
    const CRect target = stretchBackgroundBitmap() ? localRect() : CRect(0, 0, bitmap->getWidth(), bitmap->getHeight());
    bitmap->draw(context, target, getBackgroundOffset(), alpha);
    context->setClipRect(saved);
}

void OverlayedContainer::drawBackgroundRect(CDrawContext* context, const CRect& updateRect) {
    const zorv::gui::CColor colour = getBackgroundColor();
    if (colour.alpha != 255 || !isTransparent()) {
        context->setFillColor(colour);
        context->setDrawMode(zorv::gui::kAliasing);
        const std::vector<CPoint>* polygon = getSolidColorPolygon();
        if (polygon != nullptr && polygon->size() >= 2) {
            context->setLineWidth(1.0);
            context->setFrameColor(colour);
            context->drawPolygon(*polygon, zorv::gui::kDrawFilledAndStroked);
        } else {
            context->drawRect(localRect(), zorv::gui::kDrawFilled);
            drawBorder(context, localRect());
        }
    }
    drawBackgroundBitmap(context, updateRect);
    // drawRect tests the opposite answer, so the overlay is painted below or above the children,
    // not both.
    if (CBitmap* overlay = getOverlayBitmap(); overlay != nullptr && !overlayOverChilds())
        overlay->draw(context, localRect(), getBackgroundOffset(), getAlphaValue());
}

void OverlayedContainer::drawRect(CDrawContext* context, const CRect& updateRect) {
    if (context == nullptr)
        return;
    CViewContainer::drawRect(context, updateRect);
    const bool overBorder = borderOverChilds();
    CBitmap* overlay = overlayOverChilds() ? getOverlayBitmap() : nullptr;
    if (!overBorder && overlay == nullptr)
        return;
    const CPoint origin = getContentOrigin();
    CDrawContext::Transform transform(*context, zorv::gui::CGraphicsTransform::translation(origin.x, origin.y));
    if (overBorder)
        drawBorder(context, localRect());
    if (overlay != nullptr) {
        CRect saved;
        context->getClipRect(saved);
        CRect clip = updateRect;
        // Bounding to `size` has to come before the shift, because `size` is not in local
        // coordinates. With an origin of 30 and a left edge of 30, an update from 20 to 80 becomes
        // 30 to 80, then 0 to 50.
        clip.bound(size);
        clip.offsetInverse(origin);
        clip.bound(saved);
        context->setClipRect(clip);
        overlay->draw(context, localRect(), getBackgroundOffset(), getAlphaValue());
        context->setClipRect(saved);
    }
}

zorv::gui::CMouseEventResult OverlayedContainer::onMouseDown(CPoint& where, const zorv::gui::CButtonState& buttons) {
    const zorv::gui::CMouseEventResult result = CViewContainer::onMouseDown(where, buttons);
    if (result == zorv::gui::kMouseEventNotHandled && blocksMouse())
        return zorv::gui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    return result;
}

zorv::gui::CMouseEventResult OverlayedContainer::onMouseEntered(CPoint&, const zorv::gui::CButtonState&) {
    // Testing the old state makes hoverChanged, which by default invalidates the view, run only on
    // a real change.
    if (hasHover && !hovered) {
        hovered = true;
        hoverChanged();
    }
    return zorv::gui::kMouseEventHandled;
}

zorv::gui::CMouseEventResult OverlayedContainer::onMouseExited(CPoint&, const zorv::gui::CButtonState&) {
    if (hasHover && hovered) {
        hovered = false;
        hoverChanged();
    }
    return zorv::gui::kMouseEventHandled;
}

} // namespace Halvern
