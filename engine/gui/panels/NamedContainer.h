#pragma once
// The styled container of a style class (`Name`; the panels use "CustomClass"): an overlayed
// container whose background, overlay, polygon, drawing order and border come from the class's
// style in the current variant.
//
// - Styles: one container style and one border style per variant "default" and "hover", read
//   on first use at each editor scale (ContainerStyle.h, ScaledStyle.h) and shared by every
//   container of the class until the cleanup list runs (Cleanup.h). Any variant other than "hover" uses the default ones.
// - Variant: "hover" while hovered, else "default"; derived items may answer more (a forced
//   variant), for which `getContainerProperties` may answer other objects.
// - Applying a style: the container's background bitmap and colour become the style's, and it
//   is transparent unless the colour's alpha is 255. Done at construction and on every hover
//   change (then the container is redrawn).
// - Hover is tracked when the class's "hasHover" is true (default false).
//
// Threading: main (editor) thread only.

#include <string>
#include <string_view>

#include "engine/gui/panels/ContainerStyle.h"
#include "engine/gui/panels/Named.h"
#include "framework/gui/ScaledStyle.h"
#include "framework/gui/NamedObject.h"
#include "framework/gui/OverlayedContainer.h"
#include "framework/gui/StyleVariants.h"
#include "framework/gui/TemplatedProperty.h"

namespace Halvern {

template <const char* Name>
class NamedContainer : public OverlayedContainer, public NamedObject<Name> {
public:
    template <const char* V>
    struct Properties : IProperties {
        Properties() { loadContainerProperties(*this, Named(Name), V, true); }
    };
    template <const char* V>
    struct BorderProperties : IBorderProperties {
        BorderProperties() { loadBorderProperties(*this, Named(Name), V); }
    };

    explicit NamedContainer(const zorv::gui::CRect& size) : OverlayedContainer(size) {
        applyStyle();
        hasHover = getTemplatedProperty<bool>(Name, "hasHover", false);
    }

    bool stretchBackgroundBitmap() const override { return currentStyle().stretchBackgroundBitmap; }
    bool overlayOverChilds() const override { return currentStyle().overlayOverChilds; }
    bool borderOverChilds() const override { return currentStyle().borderOverChilds; }
    zorv::gui::CBitmap* getOverlayBitmap() const override { return currentStyle().overlayBitmap; }
    const std::vector<zorv::gui::CPoint>* getSolidColorPolygon() const override {
        return &currentStyle().solidColorPolygon;
    }
    zorv::gui::CColor getBackgroundColor() const override { return currentStyle().backgroundColor; }

    virtual std::string getVariantName() const { return hovered ? VARIANT_HOVER : VARIANT_NONE; }
    virtual const IProperties* getContainerProperties(std::string_view variant) const {
        if (variant == VARIANT_HOVER)
            return scaledStyle<Properties<VARIANT_HOVER>>();
        return scaledStyle<Properties<VARIANT_NONE>>();
    }
    const IBorderProperties* getBorderProperties() const override {
        if (getVariantName() == VARIANT_HOVER)
            return scaledStyle<BorderProperties<VARIANT_HOVER>>();
        return scaledStyle<BorderProperties<VARIANT_NONE>>();
    }

    // Puts the current style's background bitmap, colour and transparency on the container.
    virtual void applyStyle() {
        const IProperties& p = currentStyle();
        setBackground(p.backgroundBitmap);
        setBackgroundColor(p.backgroundColor);
        setTransparency(p.backgroundColor.alpha != 255);
        invalid();
    }
    void hoverChanged() override { applyStyle(); }

    void setHasHover(bool state) { hasHover = state; }

protected:
    // The current variant's style, or the default one when there is none.
    const IProperties& currentStyle() const {
        const IProperties* p = getContainerProperties(getVariantName());
        return p != nullptr ? *p : *scaledStyle<Properties<VARIANT_NONE>>();
    }
};

} // namespace Halvern
