#pragma once
// Halvern::DeformableVisualizer: a panel item showing a waveform (a sample display with an
// active area) that a deformer bends under the left mouse button. A left press asks the
// subclass for a deformer (`createDeformer`); with one, the press is the grab point
// (x in 0 .. 1, y in -1 .. 1, from the curve's pixel mapping, clamped), every move bends the
// curve further and redraws it, and the release ends the gesture (`onDeformEnded`), deletes
// the deformer and redraws the plain curve. While a gesture runs every sample drawn is the
// deformer's answer over the raw waveform (the display source's sample of each column).
// A press without a deformer is still reported as handled; other buttons go to the active
// area's handling, which sees the point as the frame gave it (it makes it view-local itself).
//
// Variant: the item's forced variant ("variant" of the script) when set, else the box's.
//
// Threading: main (editor) thread only.

#include <algorithm>
#include <memory>

#include "engine/gui/display/CurveDisplayerWithActiveArea.h"
#include "engine/gui/display/SampleDisplayer.h"
#include "engine/gui/panels/CustomPanelItemControl.h"
#include "framework/core/CurveDeformers.h"

namespace Halvern {

template <const char* Name>
class DeformableVisualizer : public CustomPanelItemControl<CurveDisplayerWithActiveArea<SampleDisplayer<Name>>> {
public:
    using View = CurveDisplayerWithActiveArea<SampleDisplayer<Name>>;
    using Item = CustomPanelItemControl<View>;
    using Item::Item;

    // A forced variant that names one of the four variants answers that variant's constant (the
    // records compare variants by identity, and the style look-up recognises them by text);
    // any other forced name is answered as it is.
    Variant getVariantName() const override {
        const std::string& forced = this->getForcedVariant();
        if (forced.empty())
            return View::getVariantName();
        for (Variant v : {VARIANT_NONE, VARIANT_HOVER, VARIANT_SELECTED, VARIANT_SELECTED_HOVER})
            if (forced == v)
                return v;
        return forced.c_str();
    }

    // The deformer a press with `buttons` starts; null starts none.
    virtual std::unique_ptr<ICurveDisplayer::Deformer> createDeformer(const zorv::gui::CButtonState& buttons) = 0;
    // After a gesture, before the deformer goes.
    virtual void onDeformEnded(const zorv::gui::CPoint& /*where*/, const zorv::gui::CButtonState& /*buttons*/) {}

    float getSample(float x) override {
        if (deformer && deforming)
            return deformer->apply([this](float t) { return rawSample(t); }, x);
        return rawSample(x);
    }

    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override {
        if (!this->isDragButton(buttons))
            return View::onMouseDown(where, buttons);
        deformer = createDeformer(buttons);
        if (!deformer)
            return zorv::gui::kMouseEventHandled;
        deforming = true;
        float x = 0.0f, y = 0.0f;
        curvePoint(where, x, y);
        deformer->beginDeform(x, y);
        return zorv::gui::kMouseEventHandled;
    }

    zorv::gui::CMouseEventResult onMouseMoved(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override {
        if (!deformer || !this->isDragButton(buttons))
            return View::onMouseMoved(where, buttons);
        float x = 0.0f, y = 0.0f;
        curvePoint(where, x, y);
        deformer->moveDeform(x, y);
        this->invalidateBuffer();
        return zorv::gui::kMouseEventHandled;
    }

    zorv::gui::CMouseEventResult onMouseUp(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override {
        if (!deformer || !this->isDragButton(buttons))
            return zorv::gui::kMouseEventNotHandled;
        onDeformEnded(where, buttons);
        deforming = false;
        deformer.reset();
        this->invalidateBuffer();
        return zorv::gui::kMouseEventHandled;
    }

    bool isDeforming() const { return deforming && deformer != nullptr; }

private:
    float rawSample(float x) { return SampleDisplayer<Name>::getSample(x); }

    void curvePoint(const zorv::gui::CPoint& where, float& x, float& y) {
        const zorv::gui::CRect& r = this->getViewSize();
        x = std::clamp(this->pixelToValueX(true, where.x - r.left), 0.0f, 1.0f);
        y = std::clamp(this->pixelToValueY(true, where.y - r.top), -1.0f, 1.0f);
    }

    std::unique_ptr<ICurveDisplayer::Deformer> deformer;
    bool deforming = false;
};

} // namespace Halvern
