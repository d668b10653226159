#pragma once
// Vantor::Q6Z::Q6KRXVoiceManagedInterface: the processor interface of the library's
// voice-managed instruments: a library processor that its owner can also ask to steal a voice
// (mode 0, 1, 2: only a victim at most 0.01, 0.1, 0.5 loud; higher modes: any) and to carry out
// the voice work it has put off (updateVoices), and that its owner tells when a block begins
// (beginBlock, once per block before process: per-block clocks such as an arpeggiator's).
//
// Threading: both operations run on the thread that processes the instrument's audio.

#include "dsp/core/base/Q6Processor.h"

namespace Vantor::Q6Z {

class Q6KRXVoiceManagedInterface : public xrDSP {
public:
    using xrDSP::xrDSP;
    // `immediate` asks for a hard stop rather than the instrument's gentler one.
    virtual void stealVoice(int mode, bool immediate) noexcept = 0;
    virtual void updateVoices() noexcept = 0;
    virtual void beginBlock(int frames) noexcept { (void)frames; }
};

} // namespace Vantor::Q6Z
