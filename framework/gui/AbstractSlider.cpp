/*
 * Turns a value and two style records into strip, fill and handle rectangles, which then serve
 * both drawing and hit testing. A new value, bipolar state or view size leads to layoutHandle,
 * which computes the rectangles in the coordinates of the view size and marks the control dirty;
 * draw just paints them. A press opens an edit, onMouseMoved turns the pointer into a value for
 * setValueAndNotify, and onMouseUp closes the edit. Looks come from the per-variant record and
 * geometry from the global one, so a hover change needs a redraw but no new layout.
 */
#include "framework/gui/AbstractSlider.h"

#include <cmath>
#include <utility>

#include "framework/gui/GuiProperties.h"
#include "framework/gui/TemplatedProperty.h"

namespace Halvern {

using zorv::gui::CButtonState;
using zorv::gui::CColor;
using zorv::gui::CDrawContext;
using zorv::gui::CMouseEventResult;
using zorv::gui::CPoint;
using zorv::gui::CRect;

namespace {

// Rectangles and alignments with the class's template as fallback, like the other values.
CRect templatedRect(GuiProperties& sheet, const char* cls, const std::string& key, const CRect& def) {
    // The class's own entry wins, then the entry of its template, then `def`. Only one level is
    // followed here: a template named by the template itself is not looked up.
    const std::string base = sheet.getString(cls, "template", std::string());
    const CRect fallback = base.empty() ? def : sheet.getRect(base, key, def);
    return sheet.getRect(cls, key, fallback);
}

int32_t templatedAlign(GuiProperties& sheet, const char* cls, const std::string& key, int32_t def) {
    const std::string base = sheet.getString(cls, "template", std::string());
    const int32_t fallback = base.empty() ? def : sheet.getAlign(base, key, def);
    return sheet.getAlign(cls, key, fallback);
}

// Halves go up for negative numbers too (-2.5 gives -2), so two edges a whole number apart keep
// their distance: 44.5 and 55.5 become 45 and 56, still 11 wide.
double rounded(double v) {
    return std::floor(v + 0.5);
}

} // namespace

void AbstractSlider::IProperties::load(const char* cls, Variant variant) {
    // The sheet is used without a null test, so a GuiProperties instance must exist before any
    // record is loaded.
    GuiProperties& sheet = *GuiProperties::instance();
    const auto key = [variant](const char* name) { return variantKey(name, variant); };
    handleBitmap = getTemplatedProperty<CBitmapEx*>(sheet, cls, key("handleBitmap"), nullptr);
    handleBitmapShadow = getTemplatedProperty<CBitmapEx*>(sheet, cls, key("handleBitmapShadow"), nullptr);
    backgroundBitmap = getTemplatedProperty<CBitmapEx*>(sheet, cls, key("backgroundBitmap"), nullptr);
    fillBitmap = getTemplatedProperty<CBitmapEx*>(sheet, cls, key("fillBitmap"), nullptr);
    const CColor magenta(255, 0, 255, 255);
    borderColor = getTemplatedProperty<CColor>(sheet, cls, key("borderColor"), magenta);
    backgroundColor = getTemplatedProperty<CColor>(sheet, cls, key("backgroundColor"), magenta);
    fillColor = getTemplatedProperty<CColor>(sheet, cls, key("fillColor"), zorv::gui::kTransparentCColor);
    handleBorderColor = getTemplatedProperty<CColor>(sheet, cls, key("handleBorderColor"), magenta);
    handleBackgroundColor = getTemplatedProperty<CColor>(sheet, cls, key("handleBackgroundColor"), magenta);
    const std::string fontSpec = getTemplatedProperty<std::string>(sheet, cls, key("font"), "");
    // A missing entry and a spec that yields no font both end at the sheet's default font.
    CFontDescEx* made = fontSpec.empty() ? nullptr : sheet.fontFromSpec(fontSpec);
    if (made == nullptr)
        made = sheet.defaultFont();
    font = zorv::gui::SharedPointer<zorv::gui::CFontDesc>(made, true);
    textColor = getTemplatedProperty<CColor>(sheet, cls, key("textColor"), magenta);
    textAlign = templatedAlign(sheet, cls, key("textAlign"), 0);
    textPosition = getTemplatedProperty<CPoint>(sheet, cls, key("textPosition"), CPoint(0, 0));
    borderWidth = getTemplatedProperty<int32_t>(sheet, cls, key("borderWidth"), 1);
    handleBorderWidth = getTemplatedProperty<int32_t>(sheet, cls, key("handleBorderWidth"), 1);
}

void AbstractSlider::IGlobalProperties::load(const char* cls, const CRect& size) {
    GuiProperties& sheet = *GuiProperties::instance();
    handleSize = getTemplatedProperty<CPoint>(sheet, cls, "handleSize", GuiProperties::defaultPoint());
    // The default range starts at 0, 0 and not at the left and top of `size`, because layoutHandle
    // adds the control's position itself.
    handleRange = templatedRect(sheet, cls, "handleRange", CRect(0, 0, size.getWidth(), size.getHeight()));
    isHorizontal = getTemplatedProperty<bool>(sheet, cls, "isHorizontal", true);
    isReversed = getTemplatedProperty<bool>(sheet, cls, "isReversed", false);
    stripWidth = getTemplatedProperty<int32_t>(sheet, cls, "stripWidth", 4);
    stripInset = getTemplatedProperty<int32_t>(sheet, cls, "stripInset", 0);
    stripOffset = getTemplatedProperty<int32_t>(sheet, cls, "stripOffset", 0);
}

// No layout happens here: the global record comes from a pure virtual method, which a derived
// class can answer only after this constructor has finished.
AbstractSlider::AbstractSlider(const CRect& size, zorv::gui::CControlListener* listener, int32_t tag)
    : CControl(size, listener, tag) {
    value = -1.0f;  // so that the first setValue always lays the handle out
}

// The listener is told even when setValue returns early on an equal value.
void AbstractSlider::setValueAndNotify(float v) {
    setValue(v);
    if (getListener() != nullptr)
        getListener()->valueChanged(this);
}

void AbstractSlider::setValue(float v) {
    // An equal value costs neither a layout nor a redraw; otherwise layoutHandle marks the control
    // dirty, so no setDirty is needed here.
    if (v == value)
        return;
    value = v;
    layoutHandle();
}

void AbstractSlider::setBipolar(bool state) {
    if (state == bipolar)
        return;
    bipolar = state;
    layoutHandle();
}

void AbstractSlider::setViewSize(const CRect& rect, bool invalidate) {
    // The base must store the new rectangle first, since layoutHandle reads it back through
    // getViewSize.
    CControl::setViewSize(rect, invalidate);
    layoutHandle();
}

void AbstractSlider::layoutHandle() {
    const IGlobalProperties* g = getGlobalProperties();
    // Without a global record the old rectangles stay. The record should be there before the first
    // setValue, because repeating that same value later would not trigger the layout that was
    // skipped.
    if (g == nullptr)
        return;
    ++layoutCount;
    const CRect s = getViewSize();
    const float position = getPositionValue();
    const double p = g->isReversed ? 1.0 - position : position;
    CRect r = g->handleRange;
    r.offset(s.left, s.top);
    CRect t = r;
    const double halfWidth = std::trunc(g->handleSize.x / 2.0);
    const double halfHeight = std::trunc(g->handleSize.y / 2.0);
    if (g->isHorizontal) {
        // A bipolar strip is shortened by half a handle at both ends, so it runs between the
        // handle's centres at its two extremes; otherwise the style's inset applies.
        const double e = bipolar ? halfWidth : g->stripInset;
        t.left += e;
        t.right -= e;
        // An offset of 0 means centred, not flush with the edge: a range 20 high with a strip
        // width of 4 gives d = 8 and a strip from 8 to 12.
        if (g->stripOffset != 0) {
            t.top = r.top + g->stripOffset;
            t.bottom = t.top + g->stripWidth - 1;
        } else {
            const double d = std::trunc((r.getHeight() - g->stripWidth) / 2.0);
            t.top = r.top + d;
            t.bottom = r.bottom - d;
        }
    } else {
        const double e = bipolar ? halfHeight : g->stripInset;
        t.top += e;
        t.bottom -= e;
        if (g->stripOffset != 0) {
            t.left = r.left + g->stripOffset;
            t.right = t.left + g->stripWidth - 1;
        } else {
            const double d = std::trunc((s.getWidth() - g->stripWidth) / 2.0);
            t.left = r.left + d;
            t.right = r.right - d;
        }
    }
    stripRect = t;

    const CPoint c = r.getCenter();
    CRect h(rounded(c.x - g->handleSize.x / 2.0), rounded(c.y - g->handleSize.y / 2.0),
            rounded(c.x + g->handleSize.x / 2.0), rounded(c.y + g->handleSize.y / 2.0));

    // The fill runs from `start` to `p`, both as fractions of its length. A reversed slider starts
    // at 1 because `p` is already mirrored.
    const double start = bipolar ? 0.5 : g->isReversed ? 1.0 : 0.0;
    CRect f = t;
    if (g->isHorizontal) {
        if (!bipolar)
            f.right -= halfWidth;
        const double length = f.right - f.left;
        // The right edge is set first because it is measured from the left edge before that moves;
        // the vertical branch likewise sets the top before it moves the bottom.
        f.right = f.left + std::trunc(p * length);
        f.left = f.left + std::trunc(start * length);
    } else {
        if (!bipolar)
            f.top += halfHeight;
        const double length = f.bottom - f.top;
        f.top = f.bottom - std::trunc(p * length);
        f.bottom = f.bottom - std::trunc(start * length);
    }
    // The value can lie before the start. With length 80 and value 0.25, a bipolar fill comes out
    // as 40 to 20 and is swapped to 20 to 40; a reversed one comes out as 80 to 60.
    if (f.left > f.right)
        std::swap(f.left, f.right);
    if (f.top > f.bottom)
        std::swap(f.top, f.bottom);
    fillRect = f;

    if (g->isHorizontal) {
        // The travel is the range less the handle, so the handle stays inside for positions 0 to
        // 1: range 0 to 100, width 10 and p = 0.5 put it at 45 to 55.
        const double width = h.getWidth();
        const double a = r.left;
        const double b = r.right - width;
        h.left = a + std::trunc(p * (b - a));
        h.right = h.left + width;
    } else {
        const double height = h.getHeight();
        // `a` is the lowest place and `b` the highest, so b - a is negative and a growing `p`
        // moves the handle up.
        const double a = r.bottom - height;
        const double b = r.top;
        h.top = a + std::trunc(p * (b - a));
        h.bottom = h.top + height;
    }
    handleRect = h;
    setDirty(true);
}

void AbstractSlider::draw(CDrawContext* context) {
    const IProperties* r = getCurrentProperties();
    if (r != nullptr) {
        CRect view = getViewSize();
        if (r->backgroundBitmap != nullptr) {
            context->drawBitmap(r->backgroundBitmap, view, CPoint(0, 0), 1.0f);
        } else {
            // The border is what remains of a full rectangle after the inset one is painted over
            // it, so the order matters. A background bitmap replaces both.
            context->setFillColor(r->borderColor);
            context->drawRect(view, zorv::gui::kDrawFilled);
            view.inset(r->borderWidth, r->borderWidth);
            context->setFillColor(r->backgroundColor);
            context->drawRect(view, zorv::gui::kDrawFilled);
        }
        drawFill(context, *r);
        drawHandle(context, *r);
        if (!text.empty())
            drawText(context, text, r->textAlign);
    }
    setDirty(false);
}

void AbstractSlider::drawFill(CDrawContext* context, const IProperties&) {
    const IGlobalProperties* g = getGlobalProperties();
    if (zorv::gui::CBitmap* bitmap = getFillBitmap()) {
        // The offset follows the fill's place in the strip. For a vertical slider, a strip 100
        // high with a fill 30 high gives 70, which lines up the bottom ends.
        CPoint offset(0, 0);
        if (bipolar)
            offset = CPoint(fillRect.left - stripRect.left, fillRect.top - stripRect.top);
        else if (g != nullptr && !g->isHorizontal)
            offset = CPoint(0, stripRect.getHeight() - fillRect.getHeight());
        context->drawBitmap(bitmap, fillRect, offset, 1.0f);
        return;
    }
    const CColor fill = getFillColor();
    if (fill == zorv::gui::kTransparentCColor)
        return;
    context->setFillColor(fill);
    context->drawRect(fillRect, zorv::gui::kDrawFilled);
}

void AbstractSlider::drawHandle(CDrawContext* context, const IProperties& r) {
    if (r.handleBitmap != nullptr) {
        context->drawBitmap(r.handleBitmap, handleRect, CPoint(0, 0), 1.0f);
    } else if (handleRect.getWidth() != 0) {
        context->setFillColor(r.handleBorderColor);
        context->drawRect(handleRect, zorv::gui::kDrawFilled);
        CRect inner = handleRect;
        inner.inset(r.handleBorderWidth, r.handleBorderWidth);
        context->setFillColor(r.handleBackgroundColor);
        context->drawRect(inner, zorv::gui::kDrawFilled);
    }
    if (zorv::gui::CBitmap* shadow = r.handleBitmapShadow) {
        const double w = shadow->getWidth();
        const double h = shadow->getHeight();
        // Centres the shadow on the handle at its own size: 20 wide around a handle at 45 to 55
        // gives 40 to 60. It is drawn after the handle, so it lies on top.
        const double left = handleRect.left - (w - handleRect.getWidth()) * 0.5;
        const double top = handleRect.top - (h - handleRect.getHeight()) * 0.5;
        context->drawBitmap(shadow, CRect(rounded(left), rounded(top), rounded(left + w), rounded(top + h)),
                            CPoint(0, 0), 1.0f);
    }
}

void AbstractSlider::drawText(CDrawContext* context, const std::string& value, int32_t align) {
    const IProperties* r = getCurrentProperties();
    if (r == nullptr)
        return;
    context->setFont(r->font.get());
    context->setFontColor(r->textColor);
    // `value` in this method is the text and hides the control's number. The box loses 1 at each
    // side before textPosition shifts it as a whole.
    CRect box = getViewSize();
    box.left += 1;
    box.right -= 1;
    box.offset(r->textPosition);
    context->drawString(value, box, static_cast<zorv::gui::CHoriTxtAlign>(align), true);
}

CRect AbstractSlider::activeArea() const {
    const IGlobalProperties* g = getGlobalProperties();
    CRect a = g != nullptr ? g->handleRange : CRect();
    a.inset(2, 2);
    a.offset(getViewSize().left, getViewSize().top);
    return a;
}

CMouseEventResult AbstractSlider::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!buttons.isLeftButton())
        return zorv::gui::kMouseEventNotHandled;
    // The edit opens before the value changes, and each path closes it once: the reset and the
    // miss do so here, a hit leaves it to onMouseUp. The reset's result asks for no up event,
    // which would end the edit again.
    beginEdit();
    if ((buttons.getModifierState() & zorv::gui::kControl) != 0) {
        setValueAndNotify(getDefaultValue());
        endEdit();
        invalid();
        return zorv::gui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    const CRect& h = handleRect;
    const bool onHandle = where.x >= h.left && where.x <= h.right && where.y >= h.top && where.y <= h.bottom;
    const CRect a = activeArea();
    const bool inArea = where.x >= a.left && where.x < a.right && where.y >= a.top && where.y < a.bottom;
    // The handle can reach past the inset area at the ends of its travel, so it is tested
    // separately; onMouseMoved clamps the value such a press gives.
    if (onHandle || inArea)
        return onMouseMoved(where, buttons);
    endEdit();
    return zorv::gui::kMouseEventNotHandled;
}

CMouseEventResult AbstractSlider::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (!buttons.isLeftButton())
        return zorv::gui::kMouseEventHandled;
    const IGlobalProperties* g = getGlobalProperties();
    if (g == nullptr)
        return zorv::gui::kMouseEventHandled;
    const CRect a = activeArea();
    // With a range of 0 to 100 the area is 2 to 98, so x = 26 gives 24 / 96 = 0.25. The vertical
    // form is subtracted from 1 because y grows downwards.
    float v = g->isHorizontal ? static_cast<float>((where.x - a.left) / (a.right - a.left))
                              : static_cast<float>(1.0 - (where.y - a.top) / (a.bottom - a.top));
    if (g->isReversed)
        v = 1.0f - v;
    if (!(v >= 0.0f))
        v = 0.0f;  // also a NaN of an empty active area
    if (v > 1.0f)
        v = 1.0f;
    bounceValue();
    // Steps take precedence over the fine mode. With 5 steps, 0.6 becomes 2.4, rounds to 2 and
    // yields 2 / 4 = 0.5; the clamp above keeps the index within 0 to 4.
    if (numSteps > 1) {
        const float last = static_cast<float>(numSteps - 1);
        v = static_cast<float>(static_cast<int32_t>(v * last + 0.5f)) / last;
    } else if ((buttons.getModifierState() & zorv::gui::kShift) != 0) {
        // Moves a tenth of the way from the current value to the pointer, so 0.5 with the pointer
        // at 0.7 gives 0.52. Each further event covers a tenth of what is left.
        v = value + (v - value) * 0.1f;
    }
    setValueAndNotify(v);
    invalid();
    return zorv::gui::kMouseEventHandled;
}

CMouseEventResult AbstractSlider::onMouseUp(CPoint&, const CButtonState&) {
    endEdit();
    return zorv::gui::kMouseEventHandled;
}

CMouseEventResult AbstractSlider::onMouseEntered(CPoint&, const CButtonState&) {
    // Acting only on a real change keeps repeated enter events from causing further redraws.
    if (hasHover && !hovered) {
        hovered = true;
        hoverChanged();
    }
    return zorv::gui::kMouseEventHandled;
}

CMouseEventResult AbstractSlider::onMouseExited(CPoint&, const CButtonState&) {
    if (hasHover && hovered) {
        hovered = false;
        hoverChanged();
    }
    return zorv::gui::kMouseEventHandled;
}

bool AbstractSlider::onWheel(const CPoint&, const zorv::gui::CMouseWheelAxis&, const float&, const CButtonState&) {
    return false;
}

} // namespace Halvern
