#pragma once
// The script items "Modwheel" and "Pitchwheel": knob items (CustomKnob.h, all the "Knob"
// members and callbacks) that play the engine's modulation wheel and pitch bend and follow the
// engine's own values.
//
// - Modulation wheel: a new value v sends controller 1 with the integer part of v × 127 on the
//   plug-in's channel, to the engine and the host (`uiController`); the wheel stays put.
// - Pitch wheel: a new value v sends the bend v (`uiPitchBend`; 0.5 is the centre, 8192); at the
//   end of a drag it springs back to the centre, sending the centre once when it was elsewhere.
// - A value equal to the shown one sends nothing.
// - The engine's values (`modWheelChanged` / `pitchBendChanged`, from the editor idle, for
//   example a hardware wheel on the host's MIDI input) are shown without any notification: no
//   message goes back, no listener or script hears of it.
// - Before `init` the wheels are plain knobs (0, and 0.5 for the pitch wheel); `init` in a panel
//   with an engine connects them and shows the engine's current value.
//
// Threading: main (editor) thread only.

#include <cstdint>

#include "engine/gui/panels/CustomKnob.h"
#include "engine/gui/widgets/CustomDvkItem.h"
#include "framework/core/Event.h"

namespace Halvern {
class LocalEvents;
} // namespace Halvern

namespace Dvk {

// What the two wheels share: the hub, the subscription to the engine's value and its display.
class CustomWheel : public CustomDvkItem<Halvern::CustomKnob> {
public:
    // `centre`: the value before the engine is known.
    CustomWheel(const char* className, float centre);

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           Halvern::CustomPluginUI* ui) override;
    // Shows an engine value without notifying anyone.
    void setEngineValue(float value);
    Halvern::LocalEvents* getEvents() const { return events; }

protected:
    // The hub's event that carries the engine's value, and that value now.
    virtual Halvern::Event<float>& engineValueEvent(Halvern::LocalEvents& hub) const = 0;
    virtual float engineValue(EngineVst& engine) const = 0;

    Halvern::LocalEvents* events = nullptr;
    Halvern::ScopedCallbackID engineSubscription;
};

class CustomModWheel : public CustomWheel {
public:
    explicit CustomModWheel(const char* className);
    void valueChanged(float value) override;
    using CustomWheel::valueChanged;

protected:
    Halvern::Event<float>& engineValueEvent(Halvern::LocalEvents& hub) const override;
    float engineValue(EngineVst& engine) const override;
};

class CustomPitchWheel : public CustomWheel {
public:
    explicit CustomPitchWheel(const char* className);
    void valueChanged(float value) override;
    using CustomWheel::valueChanged;
    void endEdit() override;

protected:
    Halvern::Event<float>& engineValueEvent(Halvern::LocalEvents& hub) const override;
    float engineValue(EngineVst& engine) const override;
};

} // namespace Dvk
