/*
 * Draws a control as one picture out of a vertical strip and keeps the control's value and the
 * chosen frame in step. A new value picks a frame in setValue, while setFrame works the other way
 * and writes the frame's value back. The frame count comes from the bitmap and view heights, so
 * updateFrameCount has to run after either changes. Drawing reads this state, and hover changes
 * only ask for a redraw through hoverChanged.
 */
#include "framework/gui/AbstractBitmapBox.h"

namespace Halvern {

using zorv::gui::CPoint;
using zorv::gui::CRect;

// The frame count can't be worked out here, because getBitmap is pure virtual and must not be
// called during base construction.
AbstractBitmapBox::AbstractBitmapBox(const CRect& size, zorv::gui::CControlListener* listener, int32_t tag)
    : CControl(size, listener, tag) {
    setMouseableArea(size);
}

// Assigns currentFrame directly instead of calling setFrame, which would overwrite the value with
// the frame's exact one: with 5 frames, 0.3 selects frame 1 and stays 0.3 rather than becoming
// 0.25.
void AbstractBitmapBox::setValue(float newValue) {
    CControl::setValue(newValue);
    if (hasFrames()) {
        const int32_t f = valueToFrame(getValue());
        if (f >= 0 && f < frameCount)
            currentFrame = f;
    }
    setDirty(true);
}

void AbstractBitmapBox::updateFrameCount() {
    currentFrame = 0;
    refreshFrame();
    setMouseableArea(getViewSize());
}

// Unlike updateFrameCount, this keeps currentFrame as the starting point, so a frame left beyond a
// shortened strip is pulled back by selectFrameFromValue.
void AbstractBitmapBox::refreshFrame() {
    const zorv::gui::CBitmap* bitmap = getBitmap();
    const double viewHeight = getViewSize().getHeight();
    frameCount = bitmap != nullptr && viewHeight != 0.0 ? static_cast<int32_t>(bitmap->getHeight() / viewHeight) : 1;
    selectFrameFromValue();
}

void AbstractBitmapBox::selectFrameFromValue() {
    if (hasFrames()) {
        const int32_t f = valueToFrame(getValue());
        if (f >= 0 && f < frameCount)
            currentFrame = f;
    }
    int32_t clamped = currentFrame < 0 ? 0 : currentFrame;
    if (clamped >= frameCount)
        clamped = frameCount - 1;
    if (clamped < 0)
        clamped = 0;  // no frame at all (a bitmap shorter than the view): its top
    if (clamped != currentFrame)
        setFrame(clamped);
}

void AbstractBitmapBox::setFrame(int32_t frame) {
    int32_t f = frame < 0 ? 0 : frame;
    if (f >= frameCount)
        f = frameCount - 1;
    if (f < 0)
        f = 0;
    // An unchanged frame returns early, leaving a value that lies between two frames as it is.
    if (f == currentFrame)
        return;
    currentFrame = f;
    if (hasFrames())
        CControl::setValue(frameToValue(f));
    setDirty(true);
}

void AbstractBitmapBox::drawFrame(zorv::gui::CDrawContext* context, int32_t frame, float alpha) {
    if (zorv::gui::CBitmap* bitmap = getBitmap())
        bitmap->draw(context, getViewSize(), CPoint(0, frame * getViewSize().getHeight()), alpha);
}

void AbstractBitmapBox::draw(zorv::gui::CDrawContext* context) {
    const float alpha = getAlpha();
    if (!interpolatesFrames()) {
        drawFrame(context, getFrame(), alpha);
    } else if (frameCount < 2) {
        // No neighbour to fade into (and no frame step to divide by): the one frame there is.
        drawFrame(context, 0, alpha);
    } else {
        const float v = getDisplayValue();
        // The top value is handled apart because the blend below would ask for frame f + 1, one
        // past the end of the strip.
        if (v == 1.0f) {
            drawFrame(context, frameCount - 1, alpha);
        } else {
            // With 5 frames and v = 0.375, position is 1.5, so frame 1 is drawn at full alpha and
            // frame 2 over it at (0.375 - 0.25) / 0.25 = half alpha.
            const float position = static_cast<float>(frameCount - 1) * v;
            const auto f = static_cast<int32_t>(position);
            drawFrame(context, f, alpha);
            drawFrame(context, f + 1, alpha * ((v - frameToValue(f)) / frameToValue(1)));
        }
    }
    setDirty(false);
}

bool AbstractBitmapBox::hitTest(const CPoint& where, const zorv::gui::CButtonState& buttons) {
    if (!CControl::hitTest(where, buttons))
        return false;
    zorv::gui::CBitmap* bitmap = getBitmap();
    if (!usesPixelHitTest() || bitmap == nullptr)
        return true;
    // Without pixel access the test falls back to the rectangle result already obtained from
    // CControl.
    auto access = zorv::gui::CBitmapPixelAccess::create(bitmap);
    if (!access)
        return true;
    const int x = static_cast<int>(where.x - getViewSize().left);
    const int y = static_cast<int>(where.y - getViewSize().top);
    if (!access->setPosition(x, y))
        access->setPosition(0, 0);
    return access->getColor().alpha != 0;
}

zorv::gui::CMouseEventResult AbstractBitmapBox::onMouseEntered(CPoint&, const zorv::gui::CButtonState&) {
    // The hovered check makes hoverChanged run once per change, not on repeated enter events.
    if (hasHover && !hovered) {
        hovered = true;
        hoverChanged();
    }
    return zorv::gui::kMouseEventHandled;
}

zorv::gui::CMouseEventResult AbstractBitmapBox::onMouseExited(CPoint&, const zorv::gui::CButtonState&) {
    if (hasHover && hovered) {
        hovered = false;
        hoverChanged();
    }
    return zorv::gui::kMouseEventHandled;
}

} // namespace Halvern
