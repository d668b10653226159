#pragma once
// Vantor::Q6Z::DiodeLadder: a four-pole diode ladder of coupled one-pole stages (zero-delay
// feedback), with a second, matched cascade. Resonance r gives K = 17 (r − 1): at r = 1 there is
// no feedback and the ladder is a unity-gain low-pass. Slot 3 is the ladder's low-pass, slot 17
// the matched cascade times the output compensation.
//
// Threading: plain data owned by one voice, used on its processing thread.

#include <array>

#include "dsp/core/helpers/TptOnePole.h"

namespace Vantor::Q6Z {

struct DiodeLadder {
    struct StageCoefficients {
        float a0 = 1.0f, alpha = 0.0f, beta = 0.0f, gamma = 1.0f, delta = 0.0f, epsilon = 0.0f;
    };

    FilterOutputs outputs;
    // Stages 0-3 form the ladder, 4-7 the matched cascade.
    std::array<OnePoleVa, 8> stages{};
    float sampleRate = 44100.0f;
    float halfPeriod = 1.0f / 88200.0f;
    float cutoff = -1.0f;
    float Gamma = 1.0f;
    float product = 0.0f;
    float SG1 = 0.0f, SG2 = 0.0f, SG3 = 0.0f, SG4 = 1.0f;
    std::array<StageCoefficients, 4> sets{};
    // The input is scaled by 1 + p K; no kernel operation sets p.
    float p = 0.0f;
    float compensation = 1.0f;
    float K = 0.0f;

    void init(float rate) noexcept;
    // Recomputes only when the cutoff (Hz) or the resonance changes.
    void setParameters(float hz, float newResonance) noexcept;
    // Recomputes from the stored cutoff and K.
    void updateCoefficients() noexcept;
    void tick(float x) noexcept;
};

} // namespace Vantor::Q6Z
