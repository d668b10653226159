#pragma once
// A view with a value: the base of every control (knobs, sliders, boxes, keys, text fields).
//
// Value: `setValue` stores the value limited to getMin()..getMax() (both virtual, so a control
// with a range of its own limits to that) and marks the control dirty when it changed; it
// never calls the listener. `valueChanged` tells the listener. `bounceValue` pulls a value that
// lies outside the range back into it. The old value is the value last drawn (`setDirty`(false)
// takes it); a control is dirty while its value differs from it.
//
// Edits: `beginEdit` tells the listener (`controlBeginEdit`) and then the frame's editor
// (`beginEdit`(tag), which reaches the plug-in and the host); `endEdit` tells the editor first
// and the listener last, so an edit's gestures nest inside the listener's. Changing the tag is
// bracketed by `controlTagWillChange` and `controlTagDidChange`.
//
// The listener is not owned. Threading: main (editor) thread only.

#include <cstdint>

#include "framework/gui/toolkit/CView.h"

namespace zorv::gui {

class CControl;

class CControlListener {
public:
    virtual ~CControlListener() = default;
    virtual void valueChanged(CControl* control) = 0;
    // A press with modifiers on the control; answer 1 to take it (the control then ignores it).
    virtual int32_t controlModifierClicked(CControl* control, CButtonState buttons) { return 0; }
    virtual void controlBeginEdit(CControl* control) {}
    virtual void controlEndEdit(CControl* control) {}
    virtual void controlTagWillChange(CControl* control) {}
    virtual void controlTagDidChange(CControl* control) {}
};

class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, int32_t tag = -1, CBitmap* background = nullptr);

    virtual void setValue(float value);
    virtual float getValue() const { return value; }
    virtual void setMin(float value) { minimum = value; }
    virtual float getMin() const { return minimum; }
    virtual void setMax(float value) { maximum = value; }
    virtual float getMax() const { return maximum; }
    float getRange() const { return getMax() - getMin(); }
    // The value as a fraction of the range (0 for an empty range), and back.
    float getValueNormalized() const;
    void setValueNormalized(float normalized);
    virtual void setDefaultValue(float value) { defaultValue = value; }
    virtual float getDefaultValue() const { return defaultValue; }
    float getOldValue() const { return oldValue; }
    void setOldValue(float value) { oldValue = value; }
    // Limits the value to the range; true when it had to move.
    bool bounceValue();

    // Tells the listener that the value changed.
    virtual void valueChanged();
    virtual void beginEdit();
    virtual void endEdit();
    bool isEditing() const { return editing > 0; }

    virtual void setTag(int32_t value);
    int32_t getTag() const { return tag; }
    void setListener(CControlListener* value) { listener = value; }
    CControlListener* getListener() const { return listener; }

    void setDirty(bool state = true) override;
    bool isDirty() const override { return oldValue != value || CView::isDirty(); }
    bool isTypeOf(const char* name) const override;

protected:
    float value = 0.0f;
    float oldValue = 1.0f;
    float defaultValue = 0.5f;
    float minimum = 0.0f;
    float maximum = 1.0f;

private:
    CControlListener* listener;
    int32_t tag;
    int32_t editing = 0;
};

} // namespace zorv::gui
