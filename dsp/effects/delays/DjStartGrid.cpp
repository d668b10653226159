/*
 * Detects the sample at which the song phase wraps past a grid point, and disarms itself when it
 * reports one.
 */
#include "dsp/effects/delays/DjStartGrid.h"

#include <cmath>

namespace Vantor::Q6Z {

void DjStartGrid::arm(bool halfGrid) noexcept {
    armed = true;
    halfGridArming = halfGrid;
    firstSample = true;
    accumulator = 0.0;
    previousPhase = -1.0;
}

bool DjStartGrid::tick(double position, double beatsPerSample, double period) noexcept {
    if (!armed || !(period > 0.0) || !std::isfinite(period) || !std::isfinite(position))
        return false;
    // Phase in 0..period also for positions before the song start.
    const double phase = position - std::floor(position / period) * period;
    const double half = 0.5 * period;
    bool start = phase < half && previousPhase > half;
    // With a period of 1, arming at phase 0.25 has counted about 1.0 at the next grid point and
    // starts there; arming at 0.75 has counted only 0.25 and waits one more.
    if (halfGridArming) {
        if (firstSample)
            accumulator = phase < half ? phase : 0.0;
        if (std::isfinite(beatsPerSample) && beatsPerSample > 0.0)
            accumulator += beatsPerSample;
        start = start && accumulator >= 0.99 * period;
    }
    firstSample = false;
    previousPhase = phase;
    if (start)
        armed = false;
    return start;
}

} // namespace Vantor::Q6Z
