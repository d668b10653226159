/*
 * Turns the engine's modulation wheel and pitch bend into knobs that both show and play them.
 * `init` looks for the engine, subscribes to its value event and shows the current value. From
 * then on engine values enter through `setEngineValue`, while user moves enter through
 * `valueChanged`, which raises an event on the same hub. The subclasses supply the event, the
 * current value and the way out. `events` stays null until `init` meets an engine, so the senders
 * check it.
 */
#include "engine/gui/widgets/CustomWheels.h"

#include <algorithm>

namespace Dvk {

CustomWheel::CustomWheel(const char* className, float centre) : CustomDvkItem(className, -1) {
    setNumSteps(200);
    setValue(centre);
    setOldValue(centre);
}

zorv::gui::CView* CustomWheel::init(const picojson::value& json, const std::string& basePath,
                                    const std::string& className, Halvern::CustomPluginUI* ui) {
    zorv::gui::CView* view = CustomKnob::init(json, basePath, className, ui);
    if (EngineVst* engine = getEngine()) {
        // A repeated `init` drops the old subscription before `events` can point to another hub.
        engineSubscription.reset();
        events = engine->getPluginEvents();
        if (events != nullptr)
            engineSubscription = engineValueEvent(*events).subscribe([this](float value) { setEngineValue(value); });
        setEngineValue(engineValue(*engine));
    }
    return view;
}

void CustomWheel::setEngineValue(float value) {
    setValue(value);
    setOldValue(getValue());
    invalid();
}

CustomModWheel::CustomModWheel(const char* className) : CustomWheel(className, 0.0f) {}

void CustomModWheel::valueChanged(float value) {
    if (value == getValue())
        return;
    CustomKnob::valueChanged(value);
    if (events != nullptr) {
        // Limited to 0..127: a script may set the knob outside 0..1, and the byte would wrap.
        const auto controllerValue = static_cast<int32_t>(value * 127.0f);
        events->uiController.raise(1, static_cast<uint8_t>(std::clamp(controllerValue, 0, 127)), 255, true);
    }
}

Halvern::Event<float>& CustomModWheel::engineValueEvent(Halvern::LocalEvents& hub) const { return hub.modWheelChanged; }

float CustomModWheel::engineValue(EngineVst& engine) const { return engine.getModWheelValue(); }

CustomPitchWheel::CustomPitchWheel(const char* className) : CustomWheel(className, 0.5f) {}

void CustomPitchWheel::valueChanged(float value) {
    if (value == getValue())
        return;
    CustomKnob::valueChanged(value);
    if (events != nullptr)
        events->uiPitchBend.raise(value, 0, true);
}

void CustomPitchWheel::endEdit() {
    // This must precede `setValue`: from 0.8 the centre still differs from the shown value and is
    // sent, whereas after centring the equality test would swallow it.
    valueChanged(0.5f);
    setValue(0.5f);
    CustomKnob::endEdit();
}

Halvern::Event<float>& CustomPitchWheel::engineValueEvent(Halvern::LocalEvents& hub) const {
    return hub.pitchBendChanged;
}

float CustomPitchWheel::engineValue(EngineVst& engine) const { return engine.getPitchBendValue(); }

} // namespace Dvk
