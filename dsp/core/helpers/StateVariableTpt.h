#pragma once
// Vantor::Q6Z::StateVariableTpt: the trapezoidal state-variable filter. Resonance r maps to
// Q = (r − 1) × 24.293 + 0.707 (r = 1: Q 0.707, a flat low-pass −3.01 dB at the cutoff); above
// Q 24.9 the loop has no damping term. Slots 1 low-pass, 5 high-pass, 8 band-pass, 10 band-stop,
// 15 matched low-pass.
//
// Threading: plain data owned by one voice, used on its processing thread.

#include "dsp/core/helpers/TptOnePole.h"

namespace Vantor::Q6Z {

struct StateVariableTpt {
    FilterOutputs outputs;
    float sampleRate = 44100.0f;
    float halfPeriod = 1.0f / 88200.0f;
    float cutoff = -1.0f;
    float Q = 0.707f;
    float s1 = 0.0f;
    float s2 = 0.0f;
    float g = 0.0f;
    float rho = 0.0f;
    float matched = 0.0f;
    float D = 0.0f;

    // Slots and both states 0.
    void init(float rate) noexcept;
    // Recomputes only when the cutoff (Hz) or the resonance changes.
    void setParameters(float hz, float newResonance) noexcept;
    // Recomputes from the stored cutoff and Q.
    void updateCoefficients() noexcept;
    void tick(float x) noexcept {
        const float high = (x - rho * s1 - s2) * D;
        const float band = g * high + s1;
        const float low = g * band + s2;
        outputs[FilterOutputs::kHighPass2] = high;
        outputs[FilterOutputs::kBandPass2] = band;
        outputs[FilterOutputs::kLowPass2] = low;
        outputs[FilterOutputs::kBandStop2] = high + low;
        outputs[FilterOutputs::kMatchedLowPass2] = low + matched * s1;
        s1 = band + g * high;
        s2 = low + g * band;
    }
};

} // namespace Vantor::Q6Z
