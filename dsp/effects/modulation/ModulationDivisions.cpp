/*
 * Turns a normalised parameter into a note division and its LFO speed, and reads tempo and song
 * position from the host's stream with fallbacks to zero.
 */
#include "dsp/effects/modulation/ModulationDivisions.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

const xrParameterTypeString& modulationDivisionType() {
    static const xrParameterTypeString type("8/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16", -1);
    return type;
}

// The negated test also sends NaN to entry 0. Otherwise it rounds to the nearest entry: 0.6 gives
// 9, the "4" division.
int modulationDivisionIndex(float value) noexcept {
    if (!(value > 0.0f))
        return 0;
    return std::min(kModulationDivisionCount - 1, static_cast<int>(15.0f * value + 0.5f));
}

// Entries follow the order of the labels above: index 9, "4", is one cycle per beat.
float modulationCyclesPerBeat(int index) noexcept {
    static constexpr float kCycles[kModulationDivisionCount] = {
        0.125f, 1.0f / 6.0f, 0.2f, 0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f,
        0.75f,  1.0f,        4.0f / 3.0f, 1.5f, 2.0f, 8.0f / 3.0f, 3.0f, 4.0f};
    return kCycles[std::clamp(index, 0, kModulationDivisionCount - 1)];
}

double usableBeatsPerSample(double beatsPerSample) noexcept {
    return std::isfinite(beatsPerSample) && beatsPerSample > 0.0 ? beatsPerSample : 0.0;
}

double songBeatsAt(const xrStreamInfo* stream, int offset) noexcept {
    if (stream == nullptr)
        return 0.0;
    return stream->songPosition + static_cast<double>(offset) * stream->beatsPerSample - stream->positionOffset;
}

} // namespace Vantor::Q6Z
