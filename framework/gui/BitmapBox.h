#pragma once
// A bitmap box bound to a style class (`Name`): the strip bitmap of the variants "default" and
// "hover" (key "backgroundBitmap", with ".hover" for the hover variant), read once per class
// and variant and shared; the box shows the bitmap of its current variant. Its creators (the
// widgets) read the box position, "hasHover" and call `updateFrameCount`.
//
// Threading: main (editor) thread only.

#include "framework/core/Cleanup.h"
#include "framework/gui/AbstractBitmapBox.h"
#include "framework/gui/NamedObject.h"
#include "framework/gui/StyleVariants.h"
#include "framework/gui/TemplatedProperty.h"

namespace Halvern {

template <const char* Name>
class BitmapBox : public AbstractBitmapBox, public NamedObject<Name> {
public:
    template <const char* V>
    struct Properties {
        Properties() : bitmap(getTemplatedProperty<CBitmapEx*>(Name, variantKey("backgroundBitmap", V), nullptr)) {}
        zorv::gui::CBitmap* bitmap;
    };

    using AbstractBitmapBox::AbstractBitmapBox;

    virtual Variant getVariantName() const { return hovered ? VARIANT_HOVER : VARIANT_NONE; }
    virtual zorv::gui::CBitmap* getVariantBitmap(Variant variant) const {
        if (variant == VARIANT_HOVER)
            return singleton<Properties<VARIANT_HOVER>>()->bitmap;
        return singleton<Properties<VARIANT_NONE>>()->bitmap;
    }
    zorv::gui::CBitmap* getBitmap() const override { return getVariantBitmap(getVariantName()); }
};

} // namespace Halvern
