/*
 * Releases a voice whose key is already up when the pedal lifts; `sustained` is cleared first, so
 * noteOff sees it false.
 */
#include "dsp/parts/synth/Q6KrxSynthVoice.h"

namespace Vantor::Q6Z {

Q6KrxSynthVoiceBase::~Q6KrxSynthVoiceBase() = default;

void Q6KrxSynthVoiceBase::setSustain(bool on) noexcept {
    sustained = on;
    if (!on && !held && !released) {
        Q6NoteOn off;
        off.status = 0x20;
        off.note = event.note;
        noteOff(off);
    }
}
Q6KrxVoiceManagerBase::~Q6KrxVoiceManagerBase() = default;

} // namespace Vantor::Q6Z
