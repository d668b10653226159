#pragma once
// A vector box bound to a style class (`Name`): its style records, one per variant "default"
// and "hover", are read on first use at each editor scale and shared by every box of the class
// (ScaledStyle.h: an editor at another scale than the first reads its own; freed by the cleanup
// list, Cleanup.h; a later request reads them again). Other
// variants have no record here (the text box adds "selected" and "selected.hover").
//
// "hasHover" (default variant, default true) switches the hover look. Fonts: see
// AbstractVectorBox.h (the template class "CustomClass" falls back to its plain "font").
//
// Threading: main (editor) thread only.

#include <cstring>

#include "framework/gui/ScaledStyle.h"
#include "framework/gui/AbstractVectorBox.h"
#include "framework/gui/NamedObject.h"
#include "framework/gui/TemplatedProperty.h"

namespace Halvern {

template <const char* Name>
class VectorBox : public AbstractVectorBox, public NamedObject<Name> {
public:
    // The template class's boxes ("CustomClass") take a variant's missing font from the plain
    // "font" entry, as the template getters of that class do; boxes of a class of their own
    // read each variant's font entry only.
    template <const char* V>
    struct Properties : IProperties {
        Properties() { load(Name, V, Name == CustomClassName); }
    };

    // The shared record of a variant, read on first use.
    template <const char* V>
    static const IProperties* record() {
        return scaledStyle<Properties<V>>();
    }

    VectorBox(const zorv::gui::CRect& size, zorv::gui::CControlListener* listener, int32_t tag)
        : AbstractVectorBox(size, listener, tag) {
        hasHover = getTemplatedProperty<bool>(Name, "hasHover", true);
    }

    bool isTypeOf(const char* name) const override {
        return name != nullptr && (std::strcmp(name, "VectorBox") == 0 || CControl::isTypeOf(name));
    }

    const IProperties* getProperties(Variant variant) const override {
        if (variant == VARIANT_NONE)
            return record<VARIANT_NONE>();
        if (variant == VARIANT_HOVER)
            return record<VARIANT_HOVER>();
        return nullptr;
    }
};

} // namespace Halvern
