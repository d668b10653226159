#pragma once
// The framework's linear fader: a control drawn from style records (background, a strip that
// fills up to the value, a handle, an optional text), horizontal or vertical, optionally
// reversed (value 1 at the left or bottom end) or bipolar (filled from the centre), with stepped
// values, a fine mode (shift) and a reset to the default value (the control modifier). The value
// is taken as lying in 0..1; `setValue` stores it unclamped and lays the handle out only when it
// changed.
//
// The pointer position is absolute: a press on the handle or in the active area ("handleRange"
// inset by 2) puts the value under the pointer. The wheel never moves a slider.
//
// Steps: n > 1 snaps to n evenly spaced values; 0, 1 and below mean continuous (a single step
// would divide by zero and send NaN to the host).
//
// Threading: main (editor) thread only.
#include <cstdint>
#include <string>

#include "framework/gui/IHoverable.h"
#include "framework/gui/StyleVariants.h"
#include "framework/gui/toolkit/CBitmap.h"
#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/CControl.h"
#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/CFontDesc.h"

namespace Halvern {

class AbstractSlider : public zorv::gui::CControl, public IHoverable {
public:
    // The per-variant style record (keys of the same names; ".hover" for the hover variant).
    struct IProperties {
        zorv::gui::CBitmap* handleBitmap = nullptr;
        zorv::gui::CBitmap* handleBitmapShadow = nullptr;
        zorv::gui::CBitmap* backgroundBitmap = nullptr;
        zorv::gui::CBitmap* fillBitmap = nullptr;
        zorv::gui::CColor borderColor{255, 0, 255, 255};
        zorv::gui::CColor backgroundColor{255, 0, 255, 255};
        zorv::gui::CColor fillColor = zorv::gui::kTransparentCColor;
        zorv::gui::CColor handleBorderColor{255, 0, 255, 255};
        zorv::gui::CColor handleBackgroundColor{255, 0, 255, 255};
        zorv::gui::SharedPointer<zorv::gui::CFontDesc> font;
        zorv::gui::CColor textColor{255, 0, 255, 255};
        int32_t textAlign = 0;
        zorv::gui::CPoint textPosition;
        int32_t borderWidth = 1;
        int32_t handleBorderWidth = 1;

        void load(const char* cls, Variant variant);
    };
    // The record common to all variants.
    struct IGlobalProperties {
        zorv::gui::CPoint handleSize;
        zorv::gui::CRect handleRange;  // relative to the control
        bool isHorizontal = true;
        bool isReversed = false;
        int32_t stripWidth = 4;
        int32_t stripInset = 0;
        int32_t stripOffset = 0;

        // `size` gives the default range (0, 0, width, height).
        void load(const char* cls, const zorv::gui::CRect& size);
    };

    AbstractSlider(const zorv::gui::CRect& size, zorv::gui::CControlListener* listener, int32_t tag);

    virtual Variant getVariantName() const { return hovered ? VARIANT_HOVER : VARIANT_NONE; }
    void hoverChanged() override { invalid(); }
    virtual float getPositionValue() const { return getValue(); }
    virtual void setValueAndNotify(float v);
    virtual const IProperties* getCurrentProperties() const { return getProperties(getVariantName()); }
    virtual const IProperties* getProperties(Variant variant) const = 0;
    virtual const IGlobalProperties* getGlobalProperties() const = 0;
    virtual zorv::gui::CColor getFillColor() const = 0;
    virtual zorv::gui::CBitmap* getFillBitmap() const = 0;
    virtual void drawText(zorv::gui::CDrawContext* context, const std::string& text, int32_t align);
    virtual void drawFill(zorv::gui::CDrawContext* context, const IProperties& r);
    virtual void drawHandle(zorv::gui::CDrawContext* context, const IProperties& r);
    virtual void layoutHandle();

    void setBipolar(bool state);
    bool isBipolar() const { return bipolar; }
    void setNumSteps(int32_t steps) { numSteps = steps; }
    int32_t getNumSteps() const { return numSteps; }
    void setText(const std::string& value) { text = value; }
    const std::string& getText() const { return text; }
    const zorv::gui::CRect& getStripRect() const { return stripRect; }
    const zorv::gui::CRect& getFillRect() const { return fillRect; }
    const zorv::gui::CRect& getHandleRect() const { return handleRect; }
    bool isHovered() const { return hovered; }
    // How many times the handle was laid out (a layout is work and a redraw).
    int32_t getLayoutCount() const { return layoutCount; }

    void draw(zorv::gui::CDrawContext* context) override;
    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseUp(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseMoved(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseEntered(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseExited(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    bool onWheel(const zorv::gui::CPoint& where, const zorv::gui::CMouseWheelAxis& axis, const float& distance,
                 const zorv::gui::CButtonState& buttons) override;
    void setViewSize(const zorv::gui::CRect& rect, bool invalidate = true) override;
    void setValue(float v) override;

protected:
    bool hovered = false;
    bool hasHover = true;

private:
    zorv::gui::CRect activeArea() const;

    int32_t numSteps = 0;
    bool bipolar = false;
    zorv::gui::CRect stripRect;
    zorv::gui::CRect fillRect;
    zorv::gui::CRect handleRect;
    std::string text;
    int32_t layoutCount = 0;
};

} // namespace Halvern
