#pragma once
// The script item "Keyboard": an on-screen piano keyboard (MidiKeyboardBase.h) whose keys are
// CustomMidiKey buttons of the classes "<class>.whiteKey" and "<class>.blackKey".
//
// - Style of the item's class: "firstNote" (21) and "numKeys" (88), kept within notes 0..127 (a
//   first note below 0 counts as 0, above 127 as 127, and the keys end at note 127 at the
//   latest); "blackKeysOffset" and "whiteKeysSpacing" (0, times the GUI scale); "position" moves
//   the view, keeping its size. The keys are built when the keyboard is attached.
// - Resizing a keyboard whose keys exist refits its range to the width as the framework keyboard
//   does (about 12 keys per 7 widths of its first key, at most 88, ending on note 84), except
//   that the range is trimmed when its last note itself is black: 14 key widths give the 23
//   keys 62..84. (The framework keyboard trims by the position of the count in an octave,
//   which can end the range on note 83.)
// - Played keys fire the hub's `uiNoteOn` (note, velocity, channel 255, to the host): the
//   engine plays them in its next block and echoes them to the host's MIDI output when it has
//   one. Without an engine or hub nothing is sent; the keys still toggle.
// - The engine's held notes (`keyboardStateChanged`, from the editor idle) light the keys: a
//   note released since the last state is shown up, then every held note is shown down. With
//   "notifyNotes" the item hears "whenNoteOn"/"whenNoteOff" (note) for each note shown, so a
//   script hears "whenNoteOn" again for notes still held whenever any note changes. Notes
//   without a key are ignored, callbacks included.
// - "findPadByNote" (note): the name of the pad that plays the note, "" when none (the answer
//   of the last pad that claims the note). The hub's query carries the note as one byte: the
//   note is cut to its low 8 bits (292 asks for note 36, 200 for the signed byte -56). A
//   keyboard in no UI yet has no hub and answers "".
//
// Threading: main (editor) thread only; the keyboard state arrives through the editor idle.

#include <cstdint>
#include <string>

#include "engine/gui/panels/CustomPanelItemControl.h"
#include "engine/gui/widgets/CustomDvkItem.h"
#include "framework/core/Event.h"
#include "framework/gui/MidiKeyboardBase.h"

namespace Halvern {
class LocalEvents;
class MidiKeyboardState;
} // namespace Halvern

namespace Dvk {

class CustomKeyboard : public CustomDvkItem<Halvern::CustomPanelItemControl<Halvern::MidiKeyboardBase>> {
public:
    explicit CustomKeyboard(const char* className);
    ~CustomKeyboard() override;

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           Halvern::CustomPluginUI* ui) override;

    void setViewSize(const zorv::gui::CRect& rect, bool invalidate = true) override;
    void onKeyPlayed(int32_t note, int32_t velocity) override;
    void setKeyState(int32_t note, bool on) override;
    zorv::gui::CControl* createWhiteKey(int32_t note) override;
    zorv::gui::CControl* createBlackKey(int32_t note) override;

    // Shows a keyboard state of the engine (the `keyboardStateChanged` listener).
    void showState(const Halvern::MidiKeyboardState& state);
    // Subscribes to the hub's keyboard state (null: the subscription ends) and keeps the hub.
    void setEvents(Halvern::LocalEvents* hub);
    Halvern::LocalEvents* getEvents() const { return events; }

    // ---- script members -------------------------------------------------------------------------
    bool getNotifyNotes() const { return notifyNotes; }
    void setNotifyNotes(bool state) { notifyNotes = state; }
    std::string findPadByNote(int32_t note) const;

    // Notes kept within 0..127: the first note, and the number of keys from it.
    static int32_t boundFirstNote(int32_t note);
    static int32_t boundNumKeys(int32_t firstNote, int32_t count);

private:
    Halvern::ScopedCallbackID stateSubscription;
    Halvern::LocalEvents* events = nullptr;
    uint32_t lastState[4] = {0, 0, 0, 0};
    bool notifyNotes = false;
};

} // namespace Dvk
