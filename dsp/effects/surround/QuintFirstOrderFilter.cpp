/*
 * Designs and resets five first-order filters that share one coefficient pair, so a new corner
 * reaches them all at once.
 */
#include "dsp/effects/surround/QuintFirstOrderFilter.h"

#include <cmath>

#include "dsp/core/helpers/AllpassCrossover.h"

namespace Vantor::Q6Z {

void QuintFirstOrderFilter::reset() noexcept {
    states.fill(State{});
}

void QuintFirstOrderFilter::setLowPass(float x) noexcept {
    coefficient = static_cast<float>(allpassWarp(static_cast<double>(x)));
    // Gives unity gain at DC, as 2 · gain / (1 − coefficient) = 1; setHighPass does the same at
    // Nyquist.
    gain = (1.0f - coefficient) * 0.5f;
}

void QuintFirstOrderFilter::setHighPass(float x) noexcept {
    coefficient = static_cast<float>(allpassWarp(static_cast<double>(x)));
    gain = (1.0f + coefficient) * 0.5f;
}

void QuintFirstOrderFilter::flushDenormals(float floor) noexcept {
    for (State& s : states)
        if (std::fabs(s.y1) < floor)
            s.y1 = 0.0f;
}

} // namespace Vantor::Q6Z
