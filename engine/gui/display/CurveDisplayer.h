#pragma once
// Halvern::CurveDisplayer: a text box (background, border, text; buffered drawing with
// persistence) with a curve drawn over it by the curve core (framework/core/ICurveDisplayer.h).
//
// Style, read through the "CustomClass" style with its template fallback: "canvasSize" (the
// curve rectangle, default the view's local rectangle) inset by "offset" (x from left and
// right, y from top and bottom), "minY" (-1), "maxY" (1), "persistenceAmount" (0), and the
// curve look per variant: the plain keys for the none record, the keys + ".hover" for the hover
// record ("curveColor", "fillColor", "fillColorGradientEnd", "fillWithGradient",
// "uniformGradient", "gradientRandomization", "curveLineWidth", the axis, play head and grid
// keys, "drawAntialiased"). Both records are process-wide, one pair per editor scale
// (ScaledStyle.h), and cleaned up at shutdown.
//
// Drawing: the buffered rendering draws the persistence image, the box and then the curve with
// the record of the current variant; after the cached image the play head (when the view has
// one and its colour is set) is drawn as a vertical line. Every change of data, zoom, scroll or
// style must drop the cached image (`dropCachedImage`).
//
// Mouse: down, up and moved answer "not handled"; subclasses add behaviour.
//
// Threading: main (editor) thread only.

#include <string>

#include "engine/gui/display/ContextCurvePainter.h"
#include "engine/gui/panels/BufferedDrawing.h"
#include "engine/gui/panels/Named.h"
#include "framework/gui/ScaledStyle.h"
#include "framework/core/ICurveDisplayer.h"
#include "framework/gui/StyleVariants.h"
#include "framework/gui/TemplatedProperty.h"
#include "framework/gui/TextVectorBox.h"
#include "framework/gui/toolkit/CButtonState.h"

namespace Halvern {

// The curve look of `cls` in `variant` (see CurveDisplayer).
void readCurveProperties(ICurveDisplayer::ICurveDisplayerProperties& p, const std::string& cls, Variant variant);

template <const char* Name>
class CurveDisplayer : public BufferedDrawing<TextVectorBox<Name>>, public ICurveDisplayer {
public:
    using Box = BufferedDrawing<TextVectorBox<Name>>;

    template <const char* V>
    struct CurveDisplayerProperties : ICurveDisplayerProperties {
        CurveDisplayerProperties() { readCurveProperties(*this, CustomClassName, V); }
    };

    explicit CurveDisplayer(const zorv::gui::CRect& size) : Box(size, nullptr, 0) {
        this->buffered = true;
        readCurveRect(CustomClassName);
        minY = getTemplatedProperty<float>(CustomClassName, "minY", -1.0f);
        maxY = getTemplatedProperty<float>(CustomClassName, "maxY", 1.0f);
        this->persistenceAmount = getTemplatedProperty<float>(CustomClassName, "persistenceAmount", 0.0f);
    }

    // ---- ICurveDisplayer -----------------------------------------------------------------------
    // Columns of the curve rectangle; a rectangle that is empty, reversed or absurdly wide (a
    // damaged style) gives none rather than a loop over millions of columns.
    int32_t getNumPoints() override {
        const double n = right - left;
        return n > 0.0 && n < 1.0e7 ? static_cast<int32_t>(n) : 0;
    }
    ViewRect getViewRect() override {
        const zorv::gui::CRect& r = this->getViewSize();
        return {r.left, r.top, r.right, r.bottom};
    }
    float getMinY() override { return minY; }
    float getMaxY() override { return maxY; }

    virtual bool hasPlayHead() { return false; }
    virtual float getPlayHeadPosition() { return 0.0f; }
    virtual const ICurveDisplayerProperties* getCurveProperties(Variant variant) {
        if (variant == VARIANT_HOVER)
            return scaledStyle<CurveDisplayerProperties<VARIANT_HOVER>>();
        return scaledStyle<CurveDisplayerProperties<VARIANT_NONE>>();
    }

    // ---- View ------------------------------------------------------------------------------------
    // The variant name is the text box's: "selected" / "selected.hover" while the control value
    // is exactly 1, else "hover" while hovered, else "default". (The curve's `getValue` hides
    // the control's; the control value is `CControl::getValue`.)

    void drawContent(zorv::gui::CDrawContext* context) override {
        TextVectorBox<Name>::draw(context);
        ContextCurvePainter painter(*context);
        drawCurve(painter, *getCurveProperties(this->getVariantName()));
    }

    void draw(zorv::gui::CDrawContext* context) override {
        Box::draw(context);
        if (!hasPlayHead())
            return;
        const ICurveDisplayerProperties* p = getCurveProperties(this->getVariantName());
        if (p->playHeadColor.isTransparent())
            return;
        ContextCurvePainter painter(*context);
        painter.setLineWidth(1.0);
        painter.setLineColour(p->playHeadColor);
        const float x = getPlayHeadPosition();
        drawValueLine(painter, x, getMinY(), x, getMaxY());
    }

    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint&, const zorv::gui::CButtonState&) override {
        return zorv::gui::kMouseEventNotHandled;
    }
    zorv::gui::CMouseEventResult onMouseUp(zorv::gui::CPoint&, const zorv::gui::CButtonState&) override {
        return zorv::gui::kMouseEventNotHandled;
    }
    zorv::gui::CMouseEventResult onMouseMoved(zorv::gui::CPoint&, const zorv::gui::CButtonState&) override {
        return zorv::gui::kMouseEventNotHandled;
    }

    float minY = -1.0f;
    float maxY = 1.0f;

protected:
    // The curve rectangle from "canvasSize" and "offset" of `cls`.
    void readCurveRect(const std::string& cls) {
        const zorv::gui::CRect& v = this->getViewSize();
        const zorv::gui::CRect local(0, 0, v.getWidth(), v.getHeight());
        const zorv::gui::CRect canvas = Named(cls).getRectProperty("canvasSize", local);
        const zorv::gui::CPoint offset = getTemplatedProperty<zorv::gui::CPoint>(cls, "offset", zorv::gui::CPoint(0, 0));
        left = canvas.left + offset.x;
        top = canvas.top + offset.y;
        right = canvas.right - offset.x;
        bottom = canvas.bottom - offset.y;
    }
};

} // namespace Halvern
