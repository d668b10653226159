#pragma once
// The panel item "Fader": the framework slider (AbstractSlider.h) bound to a parameter and
// styled per item class.
//
// Style: `CustomProperties` per class and variant (registry key "<class><variant>") and one
// `CustomGlobalProperties` per class (registry key "g<class>default"). Colours default to opaque white, widths to 1, the font to the
// style sheet's default; "stripWidth" (4), "stripInset" (0) and "stripOffset" (0) are multiplied
// by the GUI scale when read and truncated toward zero; "handleRange" defaults to the whole
// style rectangle (in the view's own coordinates).
//
// `init`: the class's style rectangle, "bipolar" (false), "numSteps" (0: continuous; 1 and
// below too, see AbstractSlider.h), "hasHover" (true), the tag.
//
// A user change (drag, reset) goes to the listener and then to "whenChanged"(value) when change
// notifications are on; a script's "value" calls nothing. The fader calls no mouse callbacks.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <string>

#include "engine/gui/panels/CustomPanelItemControl.h"
#include "engine/gui/panels/Named.h"
#include "framework/gui/Slider.h"

namespace Halvern {

class CustomFader : public CustomPanelItemControl<Slider<CustomClassName>> {
public:
    struct CustomProperties : Named::NamedProperties, AbstractSlider::IProperties {
        CustomProperties(const Named& named, const std::string& variant);
    };
    struct CustomGlobalProperties : Named::NamedProperties, AbstractSlider::IGlobalProperties {
        CustomGlobalProperties(const Named& named, const std::string& variant);
    };

    CustomFader(const char* className, int32_t parameter);

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           CustomPluginUI* ui) override;

    float getDefaultValue() const override;
    void setValueAndNotify(float v) override;
    Variant getVariantName() const override;
    const IProperties* getProperties(Variant variant) const override;
    const IGlobalProperties* getGlobalProperties() const override;
};

} // namespace Halvern
