/*
 * Builds two shared option lists, each on its first use, and maps a note-length index to LFO
 * cycles per beat.
 */
#include "dsp/core/base/Q6TempoDivisions.h"

#include <algorithm>
#include <array>

namespace Vantor::Q6Z {

namespace {

// The order must match the option text in sharedTempoDivisionType: "8/4" lasts 8 beats and has
// 0.125, "4D" lasts 1.5 beats and has 2/3.
constexpr std::array<float, kTempoDivisionCount> kTempoDivisionCycles = {
    0.125f, 1.0f / 6.0f, 0.2f, 0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f,
    0.75f,  1.0f,        4.0f / 3.0f, 1.5f, 2.0f, 8.0f / 3.0f, 3.0f, 4.0f};

} // namespace

const xrParameterTypeString& sharedTempoDivisionType() {
    static const xrParameterTypeString type("8/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16", -1);
    return type;
}

const xrParameterTypeString& sharedBarDivisionType() {
    static const xrParameterTypeString type("Bar|1/2|1/2T|1/4|1/4T|1/8|1/8T|1/16|1/16T|1/32|1/32T", -1);
    return type;
}

float tempoDivisionCyclesPerBeat(int index) noexcept {
    return kTempoDivisionCycles[static_cast<size_t>(std::clamp(index, 0, kTempoDivisionCount - 1))];
}

} // namespace Vantor::Q6Z
