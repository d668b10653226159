/*
 * Converts a control value to a tempo-division index and stream timing to song beats, falling back
 * to 0 for unusable tempo or a null stream.
 */
#include "dsp/core/helpers/ModulationDivisions.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

const xrParameterTypeString& modulationDivisionType() {
    return sharedTempoDivisionType();
}

int modulationDivisionIndex(float value) noexcept {
    // Written as a negation so that NaN also returns 0 instead of reaching the integer cast.
    if (!(value > 0.0f))
        return 0;
    return std::min(kModulationDivisionCount - 1, static_cast<int>(15.0f * value + 0.5f));
}

float modulationCyclesPerBeat(int index) noexcept {
    return tempoDivisionCyclesPerBeat(index);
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
