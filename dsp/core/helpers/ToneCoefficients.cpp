/*
 * Restarts a decimator record from silence; the outputs may stay stale because each push
 * overwrites both before decimate sums them.
 */
#include "dsp/core/helpers/ToneCoefficients.h"

namespace Vantor::Q6Z {

void ToneCoefficients::init(ToneCoefficients& record) noexcept {
    record.coefficientA = 0.155f;
    record.coefficientB = 0.6092f;
    record.stateA1 = record.stateA2 = 0.0f;
    record.stateB1 = record.stateB2 = 0.0f;
    record.delayedInput = 0.0f;
}

} // namespace Vantor::Q6Z
