#pragma once
// Two engine-aware buttons ("Button" items with every member and callback of the panel's
// button, GenericCustomButton.h, and no parameter):
//
// - `CustomMidiInputLed` ("MidiInputLed") mirrors the engine's MIDI activity: each change the
//   engine reports (its editor idle, every 50 ms, only when the state changes) sets the value
//   to 1 or 0, which selects the frame; no script callback runs and no listener is told.
// - `CustomMidiLearnButton` ("MidiLearnButton") passes the texts of the engine's note-filter
//   learn events unchanged to its script: "whenMidiNoteFilterMinNoteLearned" and
//   "whenMidiNoteFilterMaxNoteLearned" (one string; a missing method or a script error is
//   ignored).
//
// Both subscribe in `init` (an item without an engine hears nothing) and unsubscribe when they go.
//
// Threading: main (editor) thread only; the engine raises these events there.

#include <string>

#include "engine/gui/panels/GenericCustomButton.h"
#include "engine/gui/widgets/CustomDvkItem.h"
#include "framework/core/Event.h"

namespace Dvk {

class CustomMidiInputLed : public CustomDvkItem<Halvern::CustomButton> {
public:
    explicit CustomMidiInputLed(const char* name);

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           Halvern::CustomPluginUI* ui) override;
    void registerMidiEvent();

private:
    Halvern::ScopedCallbackID midiActivitySubscription;
};

class CustomMidiLearnButton : public CustomDvkItem<Halvern::CustomButton>, public Halvern::ScopedCallbacksHolder {
public:
    explicit CustomMidiLearnButton(const char* name);

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           Halvern::CustomPluginUI* ui) override;
    void registerMidiLearnEvents();
};

} // namespace Dvk
