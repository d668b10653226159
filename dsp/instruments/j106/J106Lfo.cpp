/*
 * Steps one phase per sample and shapes the output from it, drawing a new random value at each
 * wrap when a random shape is selected.
 */
#include "dsp/instruments/j106/J106Lfo.h"

#include "dsp/core/base/Q6Random.h"

#include <cmath>

namespace Vantor::Q6Z::J106 {

void J106Lfo::draw() noexcept {
    randomPrevious = randomCurrent;
    randomCurrent = fastRandomUnipolar();
}

void J106Lfo::setShape(int32_t s) noexcept {
    if (s == shape)
        return;
    shape = s;
    if (s == kRandomHeld || s == kRandomGlide)
        draw();
}

// Triangle and sine both restart at an output of 0.5 and rising, the triangle because its output
// is the absolute phase.
float J106Lfo::startPhase(int32_t s) noexcept {
    switch (s) {
    case kTriangle: return 0.5f;
    case kSine:
    case kRandomHeld:
    case kRandomGlide: return 0.0f;
    default: return -1.0f;
    }
}

float J106Lfo::next() noexcept {
    float a = phase;
    // One subtraction is enough while the increment is at most 2.
    if (a >= 1.0f) {
        a -= 2.0f;
        if (shape == kRandomHeld || shape == kRandomGlide)
            draw();
    }
    phase = a + increment;
    float y;
    switch (shape) {
    case kRampUp: y = (a + 1.0f) * 0.5f; break;
    case kRampDown: y = 1.0f - (a + 1.0f) * 0.5f; break;
    case kTriangle: y = std::fabs(a); break;
    case kSine: y = 2.0f * a * (1.0f - std::fabs(a)) + 0.5f; break;
    case kSquare: y = a < 0.0f ? 0.0f : 1.0f; break;
    case kPositiveSquare: y = a < 0.0f ? 0.5f : 1.0f; break;
    case kRandomHeld: y = randomCurrent; break;
    // The weight of the previous value falls from 1 at phase -1 to 0 at phase 1.
    case kRandomGlide: y = randomCurrent + (randomPrevious - randomCurrent) * (1.0f - a) * 0.5f; break;
    default: y = 0.5f; break;
    }
    output = y;
    return y;
}

} // namespace Vantor::Q6Z::J106
