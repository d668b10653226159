/*
 * Defines the virtual destructors of the two voice base classes.
 */
#include "dsp/instruments/synth/Q6KrxSynthVoice.h"

namespace Vantor::Q6Z {

Q6KrxSynthVoiceBase::~Q6KrxSynthVoiceBase() = default;
Q6KrxVoiceManagerBase::~Q6KrxVoiceManagerBase() = default;

} // namespace Vantor::Q6Z
