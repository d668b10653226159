/*
 * Connects two buttons to events of the engine's hub: one shows MIDI activity as its value, the
 * other forwards learned note texts to its script. In both, `init` first runs the base
 * initialisation and then the registration, which reaches the hub through the owning UI and does
 * nothing useful until that owner is known.
 */
#include "engine/gui/widgets/CustomMidiWidgets.h"

#include "engine/model/PluginEvents.h"
#include "engine/script/EngineVst.h"

namespace Dvk {

CustomMidiInputLed::CustomMidiInputLed(const char* name) : CustomDvkItem(name, -1) {}

zorv::gui::CView* CustomMidiInputLed::init(const picojson::value& json, const std::string& basePath,
                                           const std::string& className, Halvern::CustomPluginUI* ui) {
    zorv::gui::CView* view = CustomDvkItem::init(json, basePath, className, ui);
    registerMidiEvent();
    return view;
}

// May be called again: assigning a new subscription replaces the one held before, and without a
// hub the old one is dropped, so the box has at most one activity listener.
void CustomMidiInputLed::registerMidiEvent() {
    EngineVst* engine = getEngine();
    PluginEvents* events = engine != nullptr ? engine->getPluginEvents() : nullptr;
    if (events == nullptr) {
        midiActivitySubscription.reset();
        return;
    }
    // Straight to the box: no script callback, no listener.
    midiActivitySubscription = events->midiActivity.subscribe([this](bool active) {
        // The qualified call bypasses the overrides of `setValue` in the button classes, which
        // keeps script callbacks out. The repaint is then requested explicitly.
        AbstractBitmapBox::setValue(active ? 1.0f : 0.0f);
        invalid();
    });
}

CustomMidiLearnButton::CustomMidiLearnButton(const char* name) : CustomDvkItem(name, -1) {}

zorv::gui::CView* CustomMidiLearnButton::init(const picojson::value& json, const std::string& basePath,
                                              const std::string& className, Halvern::CustomPluginUI* ui) {
    zorv::gui::CView* view = CustomDvkItem::init(json, basePath, className, ui);
    registerMidiLearnEvents();
    return view;
}

void CustomMidiLearnButton::registerMidiLearnEvents() {
    EngineVst* engine = getEngine();
    PluginEvents* events = engine != nullptr ? engine->getPluginEvents() : nullptr;
    if (events == nullptr)
        return;
    // The holder base keeps both subscriptions and ends them with the button, which is what makes
    // capturing `this` possible in the lambdas.
    addCallback(events->midiNoteFilterMinNoteLearned,
                [this](const std::string& text) { callback("whenMidiNoteFilterMinNoteLearned", text); });
    addCallback(events->midiNoteFilterMaxNoteLearned,
                [this](const std::string& text) { callback("whenMidiNoteFilterMaxNoteLearned", text); });
}

} // namespace Dvk
