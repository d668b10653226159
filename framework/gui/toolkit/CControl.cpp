/*
 * Keeps a control's value within its range and reports edits and tag changes to the listener and
 * the frame's editor. Storing and reporting are separate steps: after `setValue` the caller itself
 * must call `valueChanged` if the listener is to know. Redrawing hangs on the old value, which
 * `setDirty` sets to match the value or to differ from it.
 */
#include "framework/gui/toolkit/CControl.h"

#include <cstring>

#include "framework/gui/toolkit/CFrame.h"

namespace zorv::gui {

CControl::CControl(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background)
    : CView(size), listener(listener), tag(tag) {
    if (background != nullptr)
        setBackground(background);
}

void CControl::setValue(float newValue) {
    if (newValue < getMin())
        newValue = getMin();
    else if (newValue > getMax())
        newValue = getMax();
    // Compared after limiting: in a range of 0 to 1, setting 1.5 on a control already at 1 changes
    // nothing and causes no redraw.
    if (newValue == value)
        return;
    value = newValue;
    setDirty(true);
}

float CControl::getValueNormalized() const {
    const float range = getRange();
    return range == 0.0f ? 0.0f : (getValue() - getMin()) / range;
}

void CControl::setValueNormalized(float normalized) {
    normalized = normalized < 0.0f ? 0.0f : normalized > 1.0f ? 1.0f : normalized;
    // In a range of -10 to 10, 0.25 gives -10 + 0.25 * 20 = -5.
    setValue(getMin() + normalized * getRange());
}

bool CControl::bounceValue() {
    if (value > getMax()) {
        value = getMax();
        return true;
    }
    if (value < getMin()) {
        value = getMin();
        return true;
    }
    return false;
}

void CControl::valueChanged() {
    if (listener != nullptr)
        listener->valueChanged(this);
}

void CControl::beginEdit() {
    ++editing;
    // A handler may remove the control; this reference keeps it alive for the calls that follow.
    SharedPointer<CView> hold(this);
    if (listener != nullptr)
        listener->controlBeginEdit(this);
    if (CFrame* frame = getFrame(); frame != nullptr && frame->getEditor() != nullptr)
        frame->getEditor()->beginEdit(tag);
}

void CControl::endEdit() {
    SharedPointer<CView> hold(this);
    if (CFrame* frame = getFrame(); frame != nullptr && frame->getEditor() != nullptr)
        frame->getEditor()->endEdit(tag);
    if (listener != nullptr)
        listener->controlEndEdit(this);
    // Lowered last, so `isEditing` still holds inside the handlers, and an unmatched `endEdit`
    // cannot take the count below zero.
    if (editing > 0)
        --editing;
}

void CControl::setTag(int32_t value) {
    if (listener != nullptr)
        listener->controlTagWillChange(this);
    tag = value;
    if (listener != nullptr)
        listener->controlTagDidChange(this);
}

void CControl::setDirty(bool state) {
    CView::setDirty(state);
    // Picks a number sure to differ from the value: -1, or 0 when the value is itself -1.
    if (state)
        oldValue = value != -1.0f ? -1.0f : 0.0f;
    else
        oldValue = value;
}

bool CControl::isTypeOf(const char* name) const {
    return std::strcmp(name, "CControl") == 0 || CView::isTypeOf(name);
}

} // namespace zorv::gui
