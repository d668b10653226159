#pragma once
// One key of the on-screen keyboard (CustomKeyboard.h): a momentary film-strip button of the
// class "<keyboard class>.whiteKey" or ".blackKey" whose tag is its note.
//
// - Pressing it shows frame 1 and plays the note with velocity 100 through the first keyboard
//   above it; releasing it shows frame 0 and sends velocity 0. A press with Shift held latches
//   the key: its release keeps the key down and the note sounding, until a plain press and
//   release of the same key.
// - In a radio group (a key class that sets "radioGroup") a press selects the key as a group
//   button does and then plays the note; a release does nothing, so no note-off is sent.
// - Presses and releases call the button callbacks ("whenSet"/"whenUnset", then "whenChanged")
//   on the key's own script object when it has one; moves call "whenDrag".
// - A key never opens an edit gesture: it is no parameter.
//
// Threading: main (editor) thread only.

#include <cstdint>

#include "engine/gui/panels/GenericCustomButton.h"

namespace Dvk {

class CustomMidiKey : public Halvern::CustomKickButton {
public:
    // `className`: the key's style class; `ui`: the root UI of the keyboard (may be null).
    CustomMidiKey(const std::string& className, int32_t note, Halvern::CustomPluginUI* ui);

    void setState(int32_t state) override;
    void beginEdit() override {}
    void endEdit() override {}

    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseMoved(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;

    int32_t getNote() const { return note; }
    bool isShiftLatched() const { return shiftLatched; }

private:
    // Plays the note on the first keyboard above the key (nothing without one).
    void sendNote(int32_t velocity);

    int32_t note;
    bool shiftLatched = false;
};

} // namespace Dvk
