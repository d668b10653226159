/*
 * Turns mouse presses on one piano key into notes for the keyboard that contains it. The base
 * button's mouse handling leads to `setState`, which changes the frame, sends the note up the view
 * tree through `sendNote` and then runs the script callbacks. `onMouseDown` records the Shift
 * latch that `setState` consults on release.
 */
#include "engine/gui/widgets/CustomMidiKey.h"

#include <picojson.h>

#include "framework/gui/MidiKeyboardBase.h"

namespace Dvk {

using zorv::gui::CButtonState;
using zorv::gui::CMouseEventResult;
using zorv::gui::CPoint;

CustomMidiKey::CustomMidiKey(const std::string& className, int32_t keyNote, Halvern::CustomPluginUI* ui)
    : Halvern::CustomKickButton(className.c_str(), -1), note(keyNote) {
    // Not bound to a parameter: the generic initialisation takes the style and the owner only.
    init(picojson::value(picojson::object()), std::string(), className, ui);
    // Set after `init`, so that the tag ends up as the note; `sendNote` reads the tag, not the
    // `note` field.
    setTag(note);
}

void CustomMidiKey::sendNote(int32_t velocity) {
    for (zorv::gui::CView* view = getParentView(); view != nullptr; view = view->getParentView()) {
        if (auto* keyboard = dynamic_cast<Halvern::MidiKeyboardBase*>(view)) {
            keyboard->onKeyPlayed(getTag(), velocity);
            return;
        }
    }
}

void CustomMidiKey::setState(int32_t state) {
    if (!getRadioGroup().empty()) {
        if (state != 1)
            return;
        Halvern::CustomKickButton::setState(1);
        sendNote(100);
        return;
    }
    // A latched key ignores its release: it stays down and its note keeps sounding.
    if (!(state == 0 && shiftLatched)) {
        setFrame(state);
        sendNote(state != 0 ? 100 : 0);
    }
    // These run for a latched release too: the script hears "whenUnset" although the key stays
    // down.
    callback(state == 1 ? "whenSet" : "whenUnset");
    callback("whenChanged");
}

CMouseEventResult CustomMidiKey::onMouseDown(CPoint& where, const CButtonState& buttons) {
    // Stored before the base handles the press, and overwritten by each press, so a plain press
    // clears an earlier latch and its own release takes effect.
    shiftLatched = (buttons & zorv::gui::kShift) != 0;
    return Halvern::CustomKickButton::onMouseDown(where, buttons);
}

CMouseEventResult CustomMidiKey::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    notifyMouseMoved(buttons, where);
    return (buttons & zorv::gui::kLButton) != 0 ? zorv::gui::kMouseEventHandled : zorv::gui::kMouseEventNotHandled;
}

} // namespace Dvk
