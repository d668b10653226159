#pragma once
// The knob view bound to a style class (`Name`): a VectorKnobBase whose view rectangle
// ("position", "size"; (0, 0, 1, 1) by default), "hasHover" (true) and style records come from
// the class, with the class's "template" as fallback. Knob items (CustomKnob.h) mix a panel item
// into it and replace the records by their own per-item ones.
//
// Records: one for "default" (keys as named) and one for "hover" (each key followed by
// ".hover", with the same defaults: a hover key that is missing does not fall back to the plain
// one), read on first use at each editor scale (ScaledStyle.h) and kept for the process (freed by
// the cleanup list). Colours default to (255, 255, 255, 0), "not set"; "textureAlpha" and
// "lightingAlpha" 0.5, "arcLineWidth" 1, "markLength" 0, "markLengthCoeff" 1, "dragDirection" 2
// (both axes), "dragScale" 1; the font is the style sheet's font of "font", or its default font.
// Other variants have no record.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <cstring>
#include <string>

#include "framework/gui/ScaledStyle.h"
#include "framework/gui/NamedObject.h"
#include "framework/gui/StyleVariants.h"
#include "framework/gui/TemplatedProperty.h"
#include "framework/gui/VectorKnobBase.h"

namespace Halvern {

// Fills `record` from the style entries of `cls` in `variant` (see the file comment); the font
// reference goes to `font`, which must outlive the record's use of it.
void loadVectorKnobStyle(VectorKnobBase::IProperties& record, zorv::gui::SharedPointer<zorv::gui::CFontDesc>& font,
                         const char* cls, Variant variant);

template <const char* Name>
class VectorKnob : public VectorKnobBase, public NamedObject<Name> {
public:
    template <const char* V>
    struct Properties : IProperties {
        Properties() { loadVectorKnobStyle(*this, ownedFont, Name, V); }
        zorv::gui::SharedPointer<zorv::gui::CFontDesc> ownedFont;
    };

    VectorKnob(zorv::gui::CControlListener* listener, int32_t tag)
        : VectorKnobBase(getTemplatedRect(*GuiProperties::instance(), Name), listener, tag) {
        hasHover = getTemplatedProperty<bool>(Name, "hasHover", true);
        updateFrameCount();
    }

    const IProperties* getProperties(const char* variant) const override {
        if (variant == nullptr)
            return nullptr;
        if (std::strcmp(variant, VARIANT_NONE) == 0)
            return scaledStyle<Properties<VARIANT_NONE>>();
        if (std::strcmp(variant, VARIANT_HOVER) == 0)
            return scaledStyle<Properties<VARIANT_HOVER>>();
        return nullptr;
    }

    bool isTypeOf(const char* name) const override {
        return name != nullptr && (std::strcmp(name, "VectorKnob") == 0 || CControl::isTypeOf(name));
    }
};

} // namespace Halvern
