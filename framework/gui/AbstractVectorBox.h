#pragma once
// A control drawn from its style alone: a rectangle, a rounded rectangle (radius > 0) or the
// inscribed ellipse (radius < 0) with fill, border and an optional background bitmap.
//
// Style: each box class reads its style once per variant into an `IProperties` record shared by
// every instance (VectorBox.h); drawing reads no style. A variant reads only its own entries
// (a missing "borderWidth.hover" is 1.0 and a missing "font.hover" is "arial-12", not the
// default variant's values), except that the boxes of the template class "CustomClass" read
// their fonts as the template getters do: a variant without a font entry takes the plain "font"
// entry, then "arial-12". The variant follows the mouse ("hover" while hovered, when the box
// has a hover look).
//
// Drawing: the background bitmap first; then the border is stroked when its colour is not
// exactly transparent (255, 255, 255, 0), its width is not 0 and it differs from the fill
// colour; the shape is filled when the fill colour is not exactly transparent. A rectangle with
// a partial `borderMask` is filled, then gets filled strips of `borderWidth` along the sides of
// the mask (top 1, right 2, bottom 4, left 8) in the border colour, whatever the stroke test.
//
// Value: `setValue` stores the value unchanged (no range limit, no notification) and marks the
// box dirty.
//
// Threading: main (editor) thread only.

#include <cstdint>

#include "framework/gui/IHoverable.h"
#include "framework/gui/StyleVariants.h"
#include "framework/gui/toolkit/CBitmap.h"
#include "framework/gui/toolkit/CControl.h"
#include "framework/gui/toolkit/CFontDesc.h"

namespace Halvern {

class AbstractVectorBox : public zorv::gui::CControl, public IHoverable {
public:
    struct IProperties {
        zorv::gui::SharedPointer<zorv::gui::CFontDesc> font;
        zorv::gui::CBitmap* backgroundBitmap = nullptr;  // owned by the style sheet's cache
        double borderWidth = 1.0;
        zorv::gui::CColor borderColor = zorv::gui::kTransparentCColor;
        zorv::gui::CColor backgroundColor = zorv::gui::kTransparentCColor;
        zorv::gui::CColor foregroundColor = zorv::gui::kTransparentCColor;
        int32_t radius = 0;
        int32_t borderMask = 15;

        // Reads every key of class `cls` in `variant` (template fallback, defaults above). With
        // `fontFallsBack` a variant without a font entry of its own takes the class's plain
        // "font" entry before "arial-12" (the boxes of the template class "CustomClass").
        void load(const char* cls, Variant variant, bool fontFallsBack = false);
    };

    AbstractVectorBox(const zorv::gui::CRect& size, zorv::gui::CControlListener* listener, int32_t tag);

    void draw(zorv::gui::CDrawContext* context) override;
    zorv::gui::CMouseEventResult onMouseEntered(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseExited(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    void setValue(float value) override;

    virtual const IProperties* getProperties(Variant variant) const = 0;
    virtual zorv::gui::CPoint getBitmapOffset() const { return {0, 0}; }
    virtual void drawBackgroundBitmap(zorv::gui::CDrawContext* context);
    virtual Variant getVariantName() const { return hovered ? VARIANT_HOVER : VARIANT_NONE; }
    virtual const IProperties* getCurrentProperties() const { return getProperties(getVariantName()); }
    void hoverChanged() override { invalid(); }
    virtual void adjustColors(zorv::gui::CColor& /*border*/, zorv::gui::CColor& /*background*/) {}
    virtual zorv::gui::CBitmap* getBitmap() const { return getBackgroundBitmap(); }
    virtual zorv::gui::CBitmap* getBackgroundBitmap() const;
    virtual bool stretchBackgroundBitmap() const { return true; }

    bool isHovered() const { return hovered; }
    bool getHasHover() const { return hasHover; }
    void setHasHover(bool state) { hasHover = state; }

protected:
    // The shape of `p` (the drawing steps after the background bitmap).
    void drawBox(zorv::gui::CDrawContext* context, const IProperties& p);

    bool hovered = false;
    bool hasHover = true;
};

} // namespace Halvern
