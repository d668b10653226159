#pragma once
// A slider bound to a style class (`Name`): the view rectangle of the class, "hasHover",
// "bipolar" and "numSteps" at construction, and the shared style records (per variant "default"
// and "hover", and the global one), read on first use at each editor scale (ScaledStyle.h) and
// kept for the process (freed by the cleanup list). Its default value is 0.
//
// Threading: main (editor) thread only.
#include <cstring>

#include "framework/gui/ScaledStyle.h"
#include "framework/gui/AbstractSlider.h"
#include "framework/gui/NamedObject.h"
#include "framework/gui/TemplatedProperty.h"

namespace Halvern {

template <const char* Name>
class Slider : public AbstractSlider, public NamedObject<Name> {
public:
    template <const char* V>
    struct Properties : IProperties {
        Properties() { load(Name, V); }
    };
    struct GlobalProperties : IGlobalProperties {
        GlobalProperties() { load(Name, viewRect()); }
    };

    static zorv::gui::CRect viewRect() { return getTemplatedRect(*GuiProperties::instance(), Name); }

    Slider(zorv::gui::CControlListener* listener, int32_t tag, int32_t defaultSteps)
        : AbstractSlider(viewRect(), listener, tag) {
        defaultValue = 0.0f;
        hasHover = getTemplatedProperty<bool>(Name, "hasHover", true);
        setBipolar(getTemplatedProperty<bool>(Name, "bipolar", false));
        setNumSteps(getTemplatedProperty<int32_t>(Name, "numSteps", defaultSteps));
    }

    bool isTypeOf(const char* name) const override {
        return name != nullptr && (std::strcmp(name, "Slider") == 0 || CControl::isTypeOf(name));
    }
    float getDefaultValue() const override { return 0.0f; }

    const IProperties* getProperties(Variant variant) const override {
        if (variant == VARIANT_NONE)
            return scaledStyle<Properties<VARIANT_NONE>>();
        if (variant == VARIANT_HOVER)
            return scaledStyle<Properties<VARIANT_HOVER>>();
        return nullptr;
    }
    const IGlobalProperties* getGlobalProperties() const override { return scaledStyle<GlobalProperties>(); }
    zorv::gui::CColor getFillColor() const override {
        const IProperties* r = getCurrentProperties();
        return r != nullptr ? r->fillColor : zorv::gui::kTransparentCColor;
    }
    zorv::gui::CBitmap* getFillBitmap() const override {
        const IProperties* r = getCurrentProperties();
        return r != nullptr ? r->fillBitmap : nullptr;
    }
};

} // namespace Halvern
