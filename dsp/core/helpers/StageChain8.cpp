/*
 * Silences all eight channel records and points each one's outputs back into itself; the filter
 * coefficients survive, so no new set-up is needed.
 */
#include "dsp/core/helpers/StageChain8.h"

namespace Vantor::Q6Z {

void StageChain8::Channel::reset() noexcept {
    output = &low;
    second = &low;
    previous = 0.0f;
    low = 0.0f;
    band = 0.0f;
    accumulator = 0.0f;
    extra[1] = 0.0f;
    extra[2] = 0.0f;
}

void StageChain8::reset() noexcept {
    mode = 1;
    dampingFloor = 1e-8f;
    for (Channel& c : channels)
        c.reset();
}

} // namespace Vantor::Q6Z
