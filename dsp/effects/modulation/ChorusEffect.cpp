/*
 * Gates a block: it returns true only with frames and a line and, when a status is given, a live
 * tail or a running glide.
 */
#include "dsp/effects/modulation/ChorusEffect.h"

#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

bool ChorusEffect::beginChorusBlock(bool hasLine, bool gliding, float** inputs, float** outputs, int frames,
                                    uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return false;
    if (!hasLine) {
        passStereoInput(inputs, outputs, frames, offset);
        return false;
    }
    // A null status skips the tail bookkeeping, so such blocks are rendered.
    if (status != nullptr) {
        if (continueTail(*status, frames)) {
            *status &= ~kOutputSilent;
        } else {
            *status |= kOutputSilent;
            if (!gliding)
                return false;
        }
    }
    return true;
}

} // namespace Vantor::Q6Z
