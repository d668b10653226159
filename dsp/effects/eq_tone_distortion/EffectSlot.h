#pragma once
// Vantor::Q6Z::EffectSlot: one switchable place for an embedded processor inside an effect that
// contains others. Switching the slot on or off crossfades between the processor's output and
// the slot's input over 20 ms; an off slot does not run its processor at all, and a completed
// fade-out resets the processor (prepare without a stream) so that it starts clean next time.
//
// The owner owns the processor and the two scratch channels the slots share (they run one after
// another). During a fade the processor renders into the scratch from index 0: its input and
// output pointers are advanced by the call's offset and it gets offset 0, so a scratch of one
// stream block serves calls at any offset into the owner's (possibly larger) buffers.
//
// Threading: a plain record of its owner; setTarget, prepare and process run on the owner's
// processing thread (prepare also while nothing processes). Nothing here locks or allocates.

#include <cstdint>

#include "dsp/core/base/Q6Processor.h"

namespace Vantor::Q6Z {

struct EffectSlot {
    xrDSP* effect = nullptr;
    float** scratch = nullptr;
    bool target = false;
    bool current = false;
    float position = 0.0f; // 1: processor only, 0: input only
    float step = 0.0f;
    float stepSize = 0.0f;

    void setTarget(bool on) noexcept { target = on; }
    // Scratch, the steady state of the target, a 50 / rate step, then the processor's prepare.
    void prepare(xrStreamInfo* info, float** scratchChannels, float sampleRate);
    void process(float** inputs, float** outputs, int frames, uint64_t* flags, int offset) noexcept;
};

} // namespace Vantor::Q6Z
