#pragma once
// The framework's rotary control: from a style record it draws a disc (or the film-strip
// frame of the value), an arc showing the value, an optional secondary arc whose two bounds the
// user drags by handles, a lighting bitmap and a pointer mark.
//
// Angles: arcs go to `drawArc` in its convention; value v maps to a(v) = 150 − 300 v (0 → 150,
// 0.5 → 0, 1 → −150). Points on the knob use the screen angle θ(v) = (300 v − 240) ÷ 180 × π,
// so value 0 lies lower left, 0.5 straight up and 1 lower right.
//
// Mouse: vertical and horizontal drags move the value by whole steps of the control's stored
// range ÷ `numSteps` per pixel (up and right count positive), shift for tenth steps (applied to
// the whole displacement from the press, so pressing or letting go of shift in mid-drag rescales
// it), the control modifier resets to the default in one edit. A press within 10 pixels of a handle's
// midpoint drags that bound of the secondary arc instead. The wheel is not used.
//
// Steps: a step count below 1 would make the per-pixel step infinite (NaN reaching the
// listener); `setNumSteps` keeps it at least 1.
//
// Threading: main (editor) thread only.
#include <cstdint>

#include "framework/gui/AbstractBitmapBox.h"
#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/CFontDesc.h"

namespace Halvern {

struct KnobArcData {
    virtual ~KnobArcData() = default;
    float startAngle = 210.0f;
    float endAngle = 150.0f;
};

class VectorKnobBase : public AbstractBitmapBox {
public:
    // The style record of one class and variant; each field's style key is its name.
    struct IProperties {
        zorv::gui::CFontDesc* font = nullptr;
        zorv::gui::CColor textColor{0, 0, 0, 0};
        zorv::gui::CColor arcColor{0, 0, 0, 0};
        zorv::gui::CColor discFrameColor{0, 0, 0, 0};
        zorv::gui::CColor discBackgroundColor{0, 0, 0, 0};
        zorv::gui::CColor markColor{0, 0, 0, 0};
        zorv::gui::CBitmap* backgroundBitmap = nullptr;
        zorv::gui::CBitmap* textureBitmap = nullptr;
        zorv::gui::CBitmap* lightingBitmap = nullptr;
        float textureAlpha = 0.0f;
        float lightingAlpha = 0.0f;
        int32_t arcLineWidth = 0;
        int32_t arcInsetX = 0;
        int32_t arcInsetY = 0;
        zorv::gui::CPoint mouseableAreaInset;
        zorv::gui::CColor secondaryArcColor{0, 0, 0, 0};
        zorv::gui::CColor secondaryArcHandleStartColor{0, 0, 0, 0};
        zorv::gui::CColor secondaryArcHandleEndColor{0, 0, 0, 0};
        int32_t secondaryArcLineWidth = 0;
        int32_t secondaryArcHandleStartLength = 0;
        int32_t secondaryArcHandleEndLength = 0;
        int32_t secondaryArcInsetX = 0;
        int32_t secondaryArcInsetY = 0;
        int32_t discInsetX = 0;
        int32_t discInsetY = 0;
        int32_t discLineWidth = 0;
        int32_t markLength = 0;
        float markLengthCoeff = 0.0f;
        int32_t markWidth = 0;
        int32_t dragDirection = 0;  // 0 horizontal, 1 vertical, 2 both
        float dragScale = 0.0f;
    };

    VectorKnobBase(const zorv::gui::CRect& size, zorv::gui::CControlListener* listener, int32_t tag);

    // The arc angle of a value and the point at a value and radius from the view's centre.
    static float arcAngle(float v);
    zorv::gui::CPoint pointAt(float v, float radius) const;

    virtual void setNumSteps(int32_t steps);
    int32_t getNumSteps() const { return numSteps; }
    // A value produced by a gesture: set and reported when it differs from the old value.
    virtual void valueChanged(float v);
    using CControl::valueChanged;
    virtual const IProperties* getProperties(const char* variant) const = 0;
    virtual const char* getVariantName() const;
    virtual const IProperties* getCurrentProperties() const { return getProperties(getVariantName()); }
    virtual zorv::gui::CColor getArcColor() const;
    virtual zorv::gui::CColor getSecondaryArcColor() const;
    virtual float getSecondaryArcStart() const { return secondaryArcStart; }
    virtual float getSecondaryArcEnd() const { return secondaryArcEnd; }
    virtual void setSecondaryArcStart(float v);
    virtual void setSecondaryArcEnd(float v);
    virtual void onSecondaryArcStartChanged() {}
    virtual void onSecondaryArcEndChanged() {}
    virtual bool hasSecondaryArc() const;
    virtual void setKnobMode(int32_t mode);
    virtual int32_t getKnobMode() const { return knobMode; }
    virtual void setDragPolarity(int32_t polarity);
    virtual int32_t getDragPolarity() const { return dragPolarity; }
    // The value in percent, truncated ("%d").
    virtual bool getValueText(char* text) const;
    // Whether a subclass draws the value text over the knob; the knob itself never does, and
    // nothing asks it yet (kept so subclasses have one place to say so).
    virtual bool drawsValueText() const { return false; }
    virtual float getArcValue() const { return getValue(); }
    virtual void setArcStartAngle(float angle) { arc.startAngle = angle; }
    virtual void setArcEndAngle(float angle) { arc.endAngle = angle; }
    virtual float getArcStartAngle() const { return arc.startAngle; }
    virtual float getArcEndAngle() const { return arc.endAngle; }

    void drawText(zorv::gui::CDrawContext* context, const char* text, zorv::gui::CHoriTxtAlign align);
    void setNotifyOnEndEditOnly(bool state) { notifyOnEndEditOnly = state; }
    bool getNotifyOnEndEditOnly() const { return notifyOnEndEditOnly; }
    zorv::gui::CPoint getSecondaryArcStartHandle() const { return secondaryArcStartHandle; }
    zorv::gui::CPoint getSecondaryArcEndHandle() const { return secondaryArcEndHandle; }

    zorv::gui::CBitmap* getBitmap() const override;
    void hoverChanged() override { invalid(); }
    void draw(zorv::gui::CDrawContext* context) override;
    bool attached(zorv::gui::CView* parent) override;
    void setValue(float v) override;
    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseUp(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseMoved(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    bool onWheel(const zorv::gui::CPoint& where, const zorv::gui::CMouseWheelAxis& axis, const float& distance,
                 const zorv::gui::CButtonState& buttons) override;
    void endEdit() override;
    void setMin(float v) override { knobMinimum = v; }
    float getMin() const override { return knobMinimum; }
    void setMax(float v) override { knobMaximum = v; }
    float getMax() const override { return knobMaximum; }

private:
    void arcFromValue();

    int32_t numSteps = 100;
    KnobArcData arc;
    zorv::gui::CPoint dragAnchor;
    zorv::gui::CPoint lastDragPoint;
    float dragStartValue = 0.0f;
    int32_t knobMode = 0;
    int32_t dragPolarity = 0;
    float dragStep = 0.0f;
    float knobMinimum = 0.0f;
    float knobMaximum = 1.0f;
    zorv::gui::CPoint secondaryArcStartHandle;
    zorv::gui::CPoint secondaryArcEndHandle;
    int32_t dragTarget = 0;
    float secondaryArcStart = 0.0f;
    float secondaryArcEnd = 0.0f;
    bool notifyOnEndEditOnly = false;
};

} // namespace Halvern
