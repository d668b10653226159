/*
 * Reads a box's look from the style sheet into a record and paints from that record. On a redraw,
 * draw fetches the record of the current variant and drawBox paints the bitmap, lets adjustColors
 * alter the colours and picks one shape from the radius and the border mask. Mouse entry and exit
 * flip `hovered`, which by default selects the record for the next draw. A null record paints
 * nothing.
 */
#include "framework/gui/AbstractVectorBox.h"

#include "framework/gui/TemplatedProperty.h"
#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/CGraphicsPath.h"

namespace Halvern {

using zorv::gui::CColor;
using zorv::gui::CDrawContext;
using zorv::gui::CRect;

void AbstractVectorBox::IProperties::load(const char* cls, Variant variant, bool fontFallsBack) {
    GuiProperties& sheet = *GuiProperties::instance();
    const auto key = [variant](const char* name) { return variantKey(name, variant); };
    backgroundBitmap = getTemplatedProperty<CBitmapEx*>(sheet, cls, key("backgroundBitmap"), nullptr);
    borderColor = getTemplatedProperty<CColor>(sheet, cls, key("borderColor"), zorv::gui::kTransparentCColor);
    backgroundColor = getTemplatedProperty<CColor>(sheet, cls, key("backgroundColor"), zorv::gui::kTransparentCColor);
    borderWidth = getTemplatedProperty<float>(sheet, cls, key("borderWidth"), 1.0f);
    // 15 is 1 + 2 + 4 + 8, all four sides, which drawBox handles as an ordinary stroked rectangle.
    borderMask = getTemplatedProperty<int32_t>(sheet, cls, key("borderMask"), 15);
    radius = getTemplatedProperty<int32_t>(sheet, cls, key("radius"), 0);
    // Must follow the read of borderColor, which is its default; read earlier, it would fall back
    // to the colour the record held before loading.
    foregroundColor = getTemplatedProperty<CColor>(sheet, cls, key("foregroundColor"), borderColor);
    // Each variant reads its own font entry ("font", "font.hover", ...), like every other key;
    // with `fontFallsBack` a variant without one reads the plain "font" entry. Without either,
    // or with a spec no font can be made from, the box draws in "arial-12", so the record always
    // holds a font.
    const std::string plainFont =
        fontFallsBack && variant != VARIANT_NONE ? getTemplatedProperty<std::string>(sheet, cls, "font", "") : "";
    const std::string fontSpec = getTemplatedProperty<std::string>(sheet, cls, key("font"), plainFont);
    CFontDescEx* made = fontSpec.empty() ? nullptr : sheet.fontFromSpec(fontSpec);
    if (made == nullptr)
        made = sheet.defaultFont();
    font = zorv::gui::SharedPointer<zorv::gui::CFontDesc>(made, true);
}

AbstractVectorBox::AbstractVectorBox(const CRect& size, zorv::gui::CControlListener* listener, int32_t tag)
    : CControl(size, listener, tag) {
    setMouseableArea(size);
}

void AbstractVectorBox::setValue(float newValue) {
    value = newValue;
    setDirty(true);
}

// drawBackgroundBitmap asks this method and not the record, so an override can supply another
// bitmap. Null means that none is drawn.
zorv::gui::CBitmap* AbstractVectorBox::getBackgroundBitmap() const {
    const IProperties* p = getCurrentProperties();
    return p != nullptr ? p->backgroundBitmap : nullptr;
}

void AbstractVectorBox::drawBackgroundBitmap(CDrawContext* context) {
    zorv::gui::CBitmap* bitmap = getBackgroundBitmap();
    if (bitmap == nullptr)
        return;
    CRect target = getViewSize();
    // Unstretched, the target takes the bitmap's size from the top left corner: 16 by 16 at (10,
    // 20) ends at (26, 36), whatever the size of the box.
    if (!stretchBackgroundBitmap()) {
        target.right = target.left + bitmap->getWidth();
        target.bottom = target.top + bitmap->getHeight();
    }
    bitmap->draw(context, target, getBitmapOffset(), 1.0f);
}

void AbstractVectorBox::draw(CDrawContext* context) {
    const IProperties* p = getCurrentProperties();
    if (p == nullptr) {
        setDirty(false);
        return;
    }
    drawBox(context, *p);
    setDirty(false);
}

void AbstractVectorBox::drawBox(CDrawContext* context, const IProperties& p) {
    // The colours are copied because the record is const and shared between boxes; adjustColors
    // then affects this one draw. It runs before the two tests below, so they judge the adjusted
    // colours.
    CColor border = p.borderColor;
    CColor background = p.backgroundColor;
    drawBackgroundBitmap(context);
    adjustColors(border, background);
    const bool stroke = border != zorv::gui::kTransparentCColor && p.borderWidth != 0.0 && border != background;
    const bool fill = background != zorv::gui::kTransparentCColor;
    // The bitmap is already painted and stays. A partial border mask ends here as well, so its
    // strips need a visible fill or a passing stroke test.
    if (!stroke && !fill)
        return;
    const auto style = fill && stroke ? zorv::gui::kDrawFilledAndStroked : fill ? zorv::gui::kDrawFilled : zorv::gui::kDrawStroked;
    if (stroke) {
        context->setLineWidth(p.borderWidth);
        context->setFrameColor(border);
    }
    if (fill)
        context->setFillColor(background);
    const CRect r = getViewSize();
    if (p.radius > 0) {
        context->setDrawMode(zorv::gui::kAntiAliasing);
        // A null path leaves out the shape. Filling comes before stroking so that the border lies
        // over the fill, and forget gives up the reference once both are done.
        if (zorv::gui::CGraphicsPath* path = context->createRoundRectGraphicsPath(r, p.radius)) {
            if (fill)
                context->drawGraphicsPath(path, CDrawContext::kPathFilled);
            if (stroke)
                context->drawGraphicsPath(path, CDrawContext::kPathStroked);
            path->forget();
        }
    } else if (p.radius < 0) {
        context->setDrawMode(zorv::gui::kAntiAliasing);
        context->drawEllipse(r, style);
    } else if (p.borderMask == 15) {
        context->setDrawMode(zorv::gui::kAliasing);
        context->drawRect(r, style);
    } else {
        context->setDrawMode(zorv::gui::kAliasing);
        if (fill)
            context->drawRect(r, zorv::gui::kDrawFilled);
        // Replaces the fill colour set above, so the body has to be painted before this. With a
        // mask of 5 (1 + 4) only the top and bottom strips follow; in a box from 0 to 100 with
        // width 2 they cover 0 to 2 and 98 to 100.
        context->setFillColor(border);
        const double w = p.borderWidth;
        if (p.borderMask & 1)
            context->drawRect(CRect(r.left, r.top, r.right, r.top + w), zorv::gui::kDrawFilled);
        if (p.borderMask & 2)
            context->drawRect(CRect(r.right - w, r.top, r.right, r.bottom), zorv::gui::kDrawFilled);
        if (p.borderMask & 4)
            context->drawRect(CRect(r.left, r.bottom - w, r.right, r.bottom), zorv::gui::kDrawFilled);
        if (p.borderMask & 8)
            context->drawRect(CRect(r.left, r.top, r.left + w, r.bottom), zorv::gui::kDrawFilled);
    }
}

zorv::gui::CMouseEventResult AbstractVectorBox::onMouseEntered(zorv::gui::CPoint&, const zorv::gui::CButtonState&) {
    // hoverChanged runs only when the state really flips, and a box without a hover look never
    // enters the hovered state here. The event counts as handled either way.
    if (hasHover && !hovered) {
        hovered = true;
        hoverChanged();
    }
    return zorv::gui::kMouseEventHandled;
}

zorv::gui::CMouseEventResult AbstractVectorBox::onMouseExited(zorv::gui::CPoint&, const zorv::gui::CButtonState&) {
    if (hasHover && hovered) {
        hovered = false;
        hoverChanged();
    }
    return zorv::gui::kMouseEventHandled;
}

} // namespace Halvern
