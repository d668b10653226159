/*
 * Turns presses and drags into a value or one of two secondary arc bounds, and paints the result
 * from a style record. A press fixes the anchor, start value and step; moves recompute from these,
 * and value changes go through `valueChanged` to `setValue`, which refreshes the arc angles that
 * `draw` reads. `draw` in turn stores the handle midpoints that the next press is tested against,
 * so hit testing follows the last painted picture. The record is looked up afresh at each use and
 * may be null.
 */
#include "framework/gui/VectorKnobBase.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "framework/gui/StyleVariants.h"

namespace Halvern {

using zorv::gui::CButtonState;
using zorv::gui::CColor;
using zorv::gui::CMouseEventResult;
using zorv::gui::CPoint;
using zorv::gui::CRect;

namespace {
constexpr float kPi = 3.1415925f;
}

VectorKnobBase::VectorKnobBase(const CRect& size, zorv::gui::CControlListener* listener, int32_t tag)
    : AbstractBitmapBox(size, listener, tag) {}

float VectorKnobBase::arcAngle(float v) {
    return 150.0f - 300.0f * v;
}

CPoint VectorKnobBase::pointAt(float v, float radius) const {
    // The extra −90 makes the middle of the range point straight up: v = 0.5 gives −90 degrees, so
    // with y growing downwards the point lies `radius` above the centre.
    const float theta = (v * 300.0f - 150.0f - 90.0f) / 180.0f * kPi;
    const CPoint c = getViewSize().getCenter();
    return {c.x + std::cos(theta) * radius, c.y + std::sin(theta) * radius};
}

void VectorKnobBase::setNumSteps(int32_t steps) {
    // Takes effect at the next press, since `onMouseDown` computes the step once per drag.
    numSteps = steps < 1 ? 1 : steps;
}

void VectorKnobBase::valueChanged(float v) {
    if (!(v == getOldValue())) {
        setValue(v);
        // The value is stored before the listener is told, so a listener reading the control gets
        // the new one; with `notifyOnEndEditOnly` the report waits for `endEdit`.
        if (getListener() != nullptr && !notifyOnEndEditOnly)
            getListener()->valueChanged(this);
    }
    setOldValue(value);
}

const char* VectorKnobBase::getVariantName() const {
    return isHovered() ? VARIANT_HOVER : VARIANT_NONE;
}

CColor VectorKnobBase::getArcColor() const {
    const IProperties* r = getCurrentProperties();
    return r != nullptr ? r->arcColor : CColor();
}

CColor VectorKnobBase::getSecondaryArcColor() const {
    const IProperties* r = getCurrentProperties();
    return r != nullptr ? r->secondaryArcColor : CColor();
}

void VectorKnobBase::setSecondaryArcStart(float v) {
    secondaryArcStart = v;
    onSecondaryArcStartChanged();
    setDirty(true);
}

void VectorKnobBase::setSecondaryArcEnd(float v) {
    secondaryArcEnd = v;
    onSecondaryArcEndChanged();
    setDirty(true);
}

bool VectorKnobBase::hasSecondaryArc() const {
    const IProperties* r = getCurrentProperties();
    return r != nullptr && r->secondaryArcLineWidth != 0;
}

void VectorKnobBase::arcFromValue() {
    const float v = getArcValue();
    const float x = arcAngle(v);
    // Mode 0 moves only the start. Mode 1 grows from the centre: 0.75 gives start −75 and end 0,
    // while 0.25 gives start 360 and end 75. Mode 2 is a 4-degree marker around the value, −2 to 2
    // at 0.5. Other modes leave both angles as last set.
    switch (knobMode) {
    case 0: arc.startAngle = x; break;
    case 1:
        if (v >= 0.5f) {
            arc.startAngle = x;
            arc.endAngle = 0.0f;
        } else {
            arc.startAngle = 360.0f;
            arc.endAngle = x;
        }
        break;
    case 2:
        arc.startAngle = x - 2.0f;
        arc.endAngle = x + 2.0f;
        break;
    default: break;
    }
}

void VectorKnobBase::setKnobMode(int32_t mode) {
    knobMode = mode;
    // In mode 0 `arcFromValue` does not write the end, so it must be put back to 150 here;
    // otherwise the end left by mode 1 or 2 would remain.
    if (mode >= 0 && mode <= 2) {
        arc.startAngle = mode == 0 ? 210.0f : 150.0f;
        arc.endAngle = 150.0f;
    }
    arcFromValue();
    setDirty(true);
}

void VectorKnobBase::setDragPolarity(int32_t polarity) {
    dragPolarity = polarity;
    setValue(getValue());
}

bool VectorKnobBase::getValueText(char* text) const {
    // The caller's buffer must hold 32 characters. The raw value is scaled, not its place in the
    // range: 0.756 gives 75, and 2 gives 200.
    std::snprintf(text, 32, "%d", static_cast<int>(getValue() * 100.0f));
    return true;
}

void VectorKnobBase::drawText(zorv::gui::CDrawContext* context, const char* text, zorv::gui::CHoriTxtAlign align) {
    const IProperties* r = getCurrentProperties();
    if (r == nullptr)
        return;
    context->setFont(r->font);
    context->setFontColor(r->textColor);
    CRect box = getViewSize();
    box.left += 4;
    box.right -= 4;
    context->drawString(text, box, align, true);
}

zorv::gui::CBitmap* VectorKnobBase::getBitmap() const {
    const IProperties* r = getCurrentProperties();
    return r != nullptr ? r->backgroundBitmap : nullptr;
}

bool VectorKnobBase::attached(zorv::gui::CView* parent) {
    CRect area = getViewSize();
    if (const IProperties* r = getCurrentProperties())
        area.inset(r->mouseableAreaInset.x, r->mouseableAreaInset.y);
    setMouseableArea(area);
    return AbstractBitmapBox::attached(parent);
}

void VectorKnobBase::setValue(float v) {
    // The base call comes first so that the assignment after it has the last word; both precede
    // `arcFromValue`, which reads the value back through `getArcValue`.
    AbstractBitmapBox::setValue(v);
    value = v;  // stored as given: only drags are limited to the knob's range
    arcFromValue();
    setDirty(true);
}

void VectorKnobBase::draw(zorv::gui::CDrawContext* context) {
    context->setDrawMode(zorv::gui::kAntiAliasing);
    zorv::gui::CBitmap* bitmap = getBitmap();
    if (bitmap != nullptr)
        drawFrame(context, getFrame(), getAlpha());
    const IProperties* r = getCurrentProperties();
    if (r != nullptr) {
        const CRect view = getViewSize();
        if (bitmap == nullptr) {
            CRect disc = view;
            disc.inset(r->discInsetX + r->discLineWidth, r->discInsetY + r->discLineWidth);
            context->setLineWidth(r->discLineWidth);
            context->setFrameColor(r->discFrameColor);
            context->setFillColor(r->discBackgroundColor);
            context->drawEllipse(disc, zorv::gui::kDrawFilledAndStroked);
        }
        if (r->arcLineWidth != 0) {
            CRect box = view;
            box.inset(r->arcInsetX, r->arcInsetY);
            const auto previous = context->getLineWidth();
            context->setLineWidth(r->arcLineWidth);
            context->setFrameColor(getArcColor());
            context->drawArc(box, arc.startAngle, arc.endAngle, zorv::gui::kDrawStroked);
            context->setLineWidth(previous);
        }
        if (r->secondaryArcLineWidth != 0) {
            CRect box = view;
            box.inset(r->secondaryArcInsetX, r->secondaryArcInsetY);
            const auto previous = context->getLineWidth();
            context->setLineWidth(r->secondaryArcLineWidth);
            context->setFrameColor(getSecondaryArcColor());
            context->drawArc(box, arcAngle(getSecondaryArcStart()), arcAngle(getSecondaryArcEnd()),
                             zorv::gui::kDrawStroked);
            // One nonzero length is enough to run both handles: a handle of length 0 shrinks to a
            // point on the arc, yet its midpoint is still updated for hit testing.
            if (r->secondaryArcHandleStartLength != 0 || r->secondaryArcHandleEndLength != 0) {
                // Half the view's width less the inset: a width of 60 and an inset of 5 give 25,
                // so a handle of length 8 runs from 25 to 33 with its midpoint at 29.
                const float radius = static_cast<float>(view.getWidth()) * 0.5f - static_cast<float>(r->secondaryArcInsetX);
                const auto handle = [&](float v, int32_t length, const CColor& color, CPoint& midpoint) {
                    context->setFrameColor(color);
                    const CPoint from = pointAt(v, radius);
                    const CPoint to = pointAt(v, radius + static_cast<float>(length));
                    context->drawLine(from, to);
                    midpoint = CPoint((from.x + to.x) * 0.5, (from.y + to.y) * 0.5);
                };
                handle(secondaryArcStart, r->secondaryArcHandleStartLength, r->secondaryArcHandleStartColor,
                       secondaryArcStartHandle);
                handle(secondaryArcEnd, r->secondaryArcHandleEndLength, r->secondaryArcHandleEndColor,
                       secondaryArcEndHandle);
            }
            context->setLineWidth(previous);
        }
        if (r->lightingBitmap != nullptr)
            context->drawBitmap(r->lightingBitmap, view, CPoint(0, 0), r->lightingAlpha);
        if (r->markWidth != 0) {
            context->setLineWidth(r->markWidth);
            context->setFrameColor(r->markColor);
            const CPoint c = view.getCenter();
            const CPoint tip = pointAt(value, static_cast<float>(r->markLength));
            // The coefficient is the drawn share of the mark, measured from the tip: length 20 and
            // 0.25 give a line from radius 15 to 20, and 1 starts it at the centre.
            const double keep = 1.0 - static_cast<double>(r->markLengthCoeff);
            context->drawLine(CPoint(c.x + keep * (tip.x - c.x), c.y + keep * (tip.y - c.y)), tip);
        }
    }
    setDirty(false);
}

CMouseEventResult VectorKnobBase::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!buttons.isLeftButton())
        return zorv::gui::kMouseEventNotHandled;
    if ((buttons.getModifierState() & zorv::gui::kControl) != 0) {
        beginEdit();
        valueChanged(getDefaultValue());
        endEdit();
        // The edit is already closed here, so no release may follow and call `endEdit` a second
        // time.
        return zorv::gui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    dragTarget = 0;
    if (hasSecondaryArc()) {
        const auto squared = [&](const CPoint& p) {
            const double dx = where.x - p.x;
            const double dy = where.y - p.y;
            return dx * dx + dy * dy;
        };
        // Squared distances avoid a root: offsets of 6 and 7 give 85 and hit, 6 and 8 give 100 and
        // miss. The start handle is tested first, so it wins where the two overlap.
        if (squared(secondaryArcStartHandle) < 100.0)
            dragTarget = 1;
        else if (squared(secondaryArcEndHandle) < 100.0)
            dragTarget = 2;
    }
    beginEdit();
    dragAnchor = where;
    dragStartValue = dragTarget == 0 ? getValue() : dragTarget == 1 ? getSecondaryArcStart() : getSecondaryArcEnd();
    dragStep = (maximum - minimum) / static_cast<float>(numSteps);
    lastDragPoint = where;
    // The pointer is still at the anchor, so the displacement is zero and the press itself changes
    // nothing.
    return onMouseMoved(where, buttons);
}

CMouseEventResult VectorKnobBase::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    const IProperties* r = getCurrentProperties();
    const int32_t d = r != nullptr ? r->dragDirection : 0;
    const double dy = d == 1 || d == 2 ? where.y - dragAnchor.y : 0.0;
    const double dx = d == 0 || d == 2 ? dragAnchor.x - where.x : 0.0;
    const double m = std::fabs(dx) < std::fabs(dy) ? dy : dx;
    if (m == 0.0)
        return zorv::gui::kMouseEventHandled;
    if (!buttons.isLeftButton())
        return zorv::gui::kMouseEventNotHandled;
    if (where == lastDragPoint)
        return zorv::gui::kMouseEventHandled;
    lastDragPoint = where;
    // Each axis is truncated to whole pixels before the sum: 3.7 up and 0.6 right give 3.
    int32_t delta = static_cast<int32_t>(std::trunc(dragAnchor.y - where.y)) +
                    static_cast<int32_t>(std::trunc(where.x - dragAnchor.x));
    if (dragPolarity == 1)
        delta = -delta;
    // The value follows the whole displacement from the press: shift pressed or let go in
    // mid-drag rescales all of it, and moving back retraces the values of the way out.
    const bool fine = (buttons.getModifierState() & zorv::gui::kShift) != 0;
    const double factor = fine ? static_cast<double>(0.1f) : 1.0;
    const double scale = r != nullptr ? static_cast<double>(r->dragScale) : 0.0;
    // With a drag scale of 1, a step of 0.01 and a start of 0.5, a delta of 20 gives 0.7, or 0.52
    // with shift. Without a record the scale is 0 and the start value stands.
    float v = static_cast<float>(scale * delta * factor) * dragStep + dragStartValue;
    // The limit acts on the result, not on the displacement: after overshooting an end, the
    // pointer must come back over the excess before the value moves again.
    if (v < getMin())
        v = getMin();
    if (v > getMax())
        v = getMax();
    switch (dragTarget) {
    case 1: setSecondaryArcStart(v); break;
    case 2: setSecondaryArcEnd(v); break;
    default: valueChanged(v); break;
    }
    setDirty(true);
    return zorv::gui::kMouseEventHandled;
}

CMouseEventResult VectorKnobBase::onMouseUp(CPoint& where, const CButtonState& buttons) {
    if (buttons.isLeftButton())
        endEdit();
    return zorv::gui::kMouseEventHandled;
}

bool VectorKnobBase::onWheel(const CPoint&, const zorv::gui::CMouseWheelAxis&, const float&, const CButtonState&) {
    return false;
}

void VectorKnobBase::endEdit() {
    // Reported before the base ends the edit, so the change still falls inside it; this happens
    // even when the value ended where it began.
    if (getListener() != nullptr && notifyOnEndEditOnly)
        getListener()->valueChanged(this);
    AbstractBitmapBox::endEdit();
}

} // namespace Halvern
