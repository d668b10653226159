/*
 * Runs the out-of-line oscillator steps, the rate-adapted feedback constant and the noise colours.
 * Both step functions share one inline template with every part enabled and differ only in the
 * shaper, quintic for Hiq and cubic otherwise. A step reads its increments from the state, so
 * setIncrement comes first; a fresh state holds zeros.
 */
#include "engine/modules/oscillators/QuillavenCore.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/kernels/EngineRandom.h"

namespace Dvk::Osc::Quillaven {

void OscillatorState::setIncrement(float inc) noexcept {
    saw.increment = std::min(inc, 0.5f);
    square.increment = std::min(inc, 0.5f);
    // Halved before the cap: inc 0.6 gives the saw 0.5 but the sine 0.3.
    sine.increment = std::min(0.5f * inc, 0.5f);
}

float stepOscillatorHiq(OscillatorState& osc, float& triangle, float& sineOut, float phaseModulation,
                        float frequencyOffset, float /*pulseWidth*/, float feedback, float squareLevel, float sawLevel,
                        float triangleLevel, float sineLevel) noexcept {
    return stepOscillatorParts<true>(osc, triangle, sineOut, phaseModulation, frequencyOffset, feedback, squareLevel,
                                     sawLevel, triangleLevel, sineLevel, kAllParts);
}

float stepOscillator(OscillatorState& osc, float& triangle, float& sineOut, float phaseModulation,
                     float frequencyOffset, float /*pulseWidth*/, float feedback, float squareLevel, float sawLevel,
                     float triangleLevel, float sineLevel) noexcept {
    return stepOscillatorParts<false>(osc, triangle, sineOut, phaseModulation, frequencyOffset, feedback, squareLevel,
                                      sawLevel, triangleLevel, sineLevel, kAllParts);
}

// At 44100 Hz r and a are 1 while b and e are 0, so k comes back unchanged. The rate must be above
// zero.
float feedbackCoefficient(float sampleRate, float k) noexcept {
    const float r = sampleRate / 44100.0f;
    const float a = 1.0f / r;
    const float b = (r - 1.0f) * a * a;
    const float e = -4.0f * a + (8.0f / (r + 1.0f) - 2.0f * b);
    return ((e * k + b) * k + a) * k;
}

float nextNoise(NoiseState& state, int colour) noexcept {
    switch (colour) {
    case 0: return 0.999f * Halvern::Dsp::randomBipolar();
    case 1: {
        const float w1 = Halvern::Dsp::randomBipolar();
        const float w2 = Halvern::Dsp::randomBipolar();
        const float w3 = Halvern::Dsp::randomBipolar();
        const float w4 = Halvern::Dsp::randomBipolar();
        // Three leaky sums with different decay rates, each fed by its own draw, add up to the
        // pink slope.
        state.b0 = 0.99765f * state.b0 + 0.099046f * w1;
        state.b1 = 0.963f * state.b1 + 0.2965164f * w2;
        state.b2 = 0.57f * state.b2 + 1.0526913f * w3;
        return state.b1 + state.b0 + state.b2 + 0.1848f * w4;
    }
    case 2: {
        const float stepSize = 0.1f * Halvern::Dsp::randomBipolar();
        const float y = state.red + stepSize;
        // A step that would leave [-1, 1] is taken backwards: from 0.98, a step of 0.07 lands on
        // 0.91.
        state.red = (y > 1.0f || y < -1.0f) ? state.red - stepSize : y;
        return state.red;
    }
    default: return 0.0f;
    }
}

void HalfBandDecimator::clear() noexcept { *this = HalfBandDecimator{}; }

} // namespace Dvk::Osc::Quillaven
