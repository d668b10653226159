/*
 * Binds the pad player's member functions directly to script names, with no wrapper in between, so
 * changing one of those signatures also changes the arguments that scripts have to pass.
 */
#include "engine/script/MidiPadPlayerScript.h"

#include "engine/modules/midiplayers/MidiPadPlayer.h"
#include "engine/script/ScriptNative.h"

namespace Dvk::Midi {

void registerMidiPadPlayerScriptApi(duk_context* ctx) {
    registerScriptProperty(ctx, &MidiPadPlayer::getTriggerNote, &MidiPadPlayer::setTriggerNote, "triggerNote");
    registerScriptMethod(ctx, &MidiPadPlayer::trigger, "trigger");
    registerScriptMethod(ctx, &MidiPadPlayer::scriptGetQmodValue, "getQmodValue");
    registerScriptMethod(ctx, &MidiPadPlayer::scriptSetQmodValue, "setQmodValue");
}

} // namespace Dvk::Midi
