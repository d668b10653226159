#pragma once
// The panel item "Knob": a vector knob (VectorKnob.h over VectorKnobBase) bound to a parameter,
// styled per item class and variant.
//
// Style: `CustomProperties`, one object per class and variant in the named-properties registry
// (Named.h), read with the item getters (key, key.<variant>, template fallback). Its defaults
// differ from the bare knob's: opaque white colours (the disc transparent), "markLength" 1.
// "arcLineWidth" and "secondaryArcLineWidth" written by a script change the "default" object
// and so every knob of the class. The style's line widths, insets and lengths (arcs, disc, mark)
// are plain integers, taken as written at every editor scale.
//
// Read once at `init`: "numSteps" (200; below 1 counts as 1: the per-pixel step divides by it),
// "bipolar" (arc mode 1), "numFrames" (1; below 1 counts as 1), "position", "hasHover". With a
// "backgroundBitmap" the view is the bitmap's width by its height ÷ "numFrames" at "position";
// without one the class's style rectangle.
//
// Gestures: a drag value is set and sent to the listener when it differs from the previous
// value, unless `notifyOnEndEditOnly`; "whenChanged"(value) follows every drag step (also for an
// equal value) when change notifications are on and not end-only; with end-only the listener
// hears once and "whenChanged" runs once when the edit ends. Mouse-up calls "whenRelease" /
// "whenRightRelease"; presses and moves call no script.
//
// Default value: the knob's own when unbound, else the owner's default of the parameter.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <string>

#include "engine/gui/panels/CustomPanelItemControl.h"
#include "engine/gui/panels/Named.h"
#include "engine/gui/panels/VectorKnob.h"

namespace Halvern {

class CustomKnob : public CustomPanelItemControl<VectorKnob<CustomClassName>> {
public:
    struct CustomProperties : Named::NamedProperties, VectorKnobBase::IProperties {
        CustomProperties(const Named& named, const std::string& variant);
        zorv::gui::SharedPointer<zorv::gui::CFontDesc> ownedFont;
    };

    CustomKnob(const char* className, int32_t parameter);

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           CustomPluginUI* ui) override;

    void onSecondaryArcStartChanged() override;
    void onSecondaryArcEndChanged() override;
    float getDefaultValue() const override;
    void valueChanged(float v) override;
    using VectorKnobBase::valueChanged;
    void endEdit() override;
    const IProperties* getProperties(const char* variant) const override;
    const char* getVariantName() const override;
    zorv::gui::CMouseEventResult onMouseUp(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;

    CustomProperties* getCustomProperties(const std::string& variant) const;

    // ---- script members ----------------------------------------------------------------------
    float getSecondaryArcStartValue() const { return getSecondaryArcStart(); }
    void setSecondaryArcStartValue(float v) { setSecondaryArcStart(v); }
    float getSecondaryArcEndValue() const { return getSecondaryArcEnd(); }
    void setSecondaryArcEndValue(float v) { setSecondaryArcEnd(v); }
    int32_t getArcLineWidth() const;
    void setArcLineWidth(int32_t width);
    int32_t getSecondaryArcLineWidth() const;
    void setSecondaryArcLineWidth(int32_t width);
    bool getNotifyOnEndEditOnlyFlag() const { return getNotifyOnEndEditOnly(); }
    void setNotifyOnEndEditOnlyFlag(bool state) { setNotifyOnEndEditOnly(state); }
    int32_t getKnobModeValue() const { return getKnobMode(); }
    void setKnobModeValue(int32_t mode) { setKnobMode(mode); }
};

} // namespace Halvern
