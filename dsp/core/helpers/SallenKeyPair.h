#pragma once
// Vantor::Q6Z::SallenKeyPair: a Sallen-Key low-pass (12 dB) and high-pass (6 dB) pair built from six
// trapezoidal one-pole stages. Resonance r gives K = r × 1.283 + 0.707. tick returns the high-pass
// output normalised by K (slot 5); slot 1 is the low-pass, slot 15 the matched low-pass.
//
// Threading: plain data owned by one voice, used on its processing thread.

#include <array>

#include "dsp/core/helpers/TptOnePole.h"

namespace Vantor::Q6Z {

struct SallenKeyPair {
    struct Stage : OnePoleTpt {
        float beta = 0.0f;
    };

    FilterOutputs outputs;
    std::array<Stage, 6> stages{};
    float sampleRate = 44100.0f;
    float halfPeriod = 1.0f / 88200.0f;
    // A fraction of the sample rate; −1 after init, so the first set-up always computes.
    float cutoff = -1.0f;
    float K = 0.0f;
    float G = 0.0f;
    float alpha0 = 0.0f;
    float g = 0.0f;

    void init(float rate) noexcept;
    // All six stage states = v.
    void setStates(float v) noexcept;
    // cutoff as a fraction of the rate; recomputes only when either value changes.
    void setParameters(float fraction, float newResonance) noexcept;
    // Recomputes from the stored cutoff and K.
    void updateCoefficients() noexcept;
    float tick(float x) noexcept;
};

} // namespace Vantor::Q6Z
