/*
 * Compiles the 64-voice form without unison for files that include the header.
 */
#include "dsp/parts/synth/Q6KrxSynthImpl.h"

namespace Vantor::Q6Z {

template class Q6KrxSynth<64, 0>;

} // namespace Vantor::Q6Z
