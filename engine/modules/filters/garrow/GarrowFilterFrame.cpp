/*
 * Formats a normalised cutoff value as text, through the same cutoffHz law the voices use.
 */
#include "engine/modules/filters/garrow/GarrowFilterFrame.h"

#include "framework/core/FrameworkHelpers.h"

namespace Dvk::Filter {

std::string GarrowLaws::cutoffText(const Halvern::InternalPlugin& /*owner*/, float value) {
    return Halvern::formatFrequency(cutoffHz(value));
}

} // namespace Dvk::Filter
