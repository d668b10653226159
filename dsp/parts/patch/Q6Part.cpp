/*
 * A pass-through module whose process touches only the status word; a silent input leaves the
 * output flag as it was.
 */
#include "dsp/parts/patch/Q6Part.h"

namespace Vantor::Q6Z {

Q6Part::Q6Part(xrDSP_Parent* parent_, xrStreamInfo* stream_) noexcept : xrDSP(parent_, stream_) {}

Q6Part::~Q6Part() = default;

void Q6Part::process(float**, float**, int, uint64_t* status, int) noexcept {
    if (status != nullptr && (*status & kInputSilent) == 0)
        *status &= ~kOutputSilent;
}

} // namespace Vantor::Q6Z
