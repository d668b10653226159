/*
 * Forwards hasAvx unchanged, keeping ProcessorFeatures.h out of the wide-lane header.
 */
#include "dsp/core/kernels/WideFloatLanes.h"

#include "dsp/core/kernels/ProcessorFeatures.h"

namespace Halvern::Dsp {

bool wideLanesAvailable() noexcept {
    return hasAvx();
}

} // namespace Halvern::Dsp
