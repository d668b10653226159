#pragma once
// Vantor::Q6Z::SaturationDcfKernel: one channel of the saturation filter's "DCF" model. A
// four-stage resonant low-pass cascade (bilinear one-poles in transposed form, the cut-off warped
// by a polynomial, the resonance fed back from the fourth stage through a 10 Hz high-pass with a
// cut-off dependent compensation) behind an asymmetric input clip (-0.5..0.7) and soft curve; the
// output mixes the stage taps by filter mode and passes the distortion stage of SaturationStage,
// scaled by 4.15.
//
// Calling order: set `mode` and `distortion`, setAmount, setCutoff, setResonance, prepare; once
// per block applySettings then setupDistortion; per sample process (while the amount glides,
// setAmount and setupDistortion before each sample). Before the first applySettings the output
// is 0.
//
// Threading: a plain value owned by one effect; every operation runs on its processing thread
// (prepare and resetForRate while it is not processing).

#include "dsp/effects/saturation/SaturationStage.h"

namespace Vantor::Q6Z {

struct SaturationDcfKernel : SaturationStage {
    SaturationDcfKernel() noexcept { setRatePairs(44100.0f); }

    // The constructed state for `rate`, with its 10 Hz, 300 Hz and 700 Hz pairs.
    void resetForRate(float rate) noexcept;
    // Stores 1/rate, recomputes the 10 Hz pair, forces the type to be applied again and clears
    // the stages, the feedback path and the shaper filters.
    bool prepare(float inverseRate) noexcept;
    void updateRateCoefficients() noexcept;
    // x = (f / rate)³: the cut-off becomes about 1.95 f / rate, limited to 4e-6..0.99.
    void setCutoff(float x) noexcept;
    void setCutoffLinear(float x) noexcept;
    // 0..1: resonance (2 − v) v with v = 0.8 x, feedback 1.1 × resonance.
    void setResonance(float x) noexcept;
    void setupDistortion() noexcept { setupGains(1.0f + resonance); }
    void applySettings() noexcept;

    float process(float x) noexcept {
        glideBiases(1e-5f);
        smoothedCutoff = 0.95f * smoothedCutoff + 0.05f * cutoff;
        const float fc = smoothedCutoff;
        const float g = (3.1416f - 1.16f * fc * fc) * fc;
        const float a = g * 0.5f;
        const float k = 1.0f - g;
        const float m = 1.0f - fc;
        const float m4 = m * m * m * m;
        const float comp = (1.0f - m4) * (compensation[1] + compensation[2] * fc) + compensation[0] * m * m4;
        // The tiny value added and taken away flushes an input below float resolution near 1e-10.
        const float u = comp * (-0.85f * feedback) * feedbackHp + ((x * inputGain + 1e-10f) - 1e-10f);
        const float v = (absolute(u + 0.5f) + 0.2f - absolute(u - 0.7f)) * 0.5f;
        const float in = v + (0.3f - v) * v * v;
        float y[4];
        float s = in;
        for (int n = 0; n < 4; ++n) {
            y[n] = stage[n] + a * s;
            stage[n] = a * s + k * y[n];
            s = y[n];
        }
        const float f = mix(modeWeights, in, y);
        feedbackHp = feedbackHpCoef[1] * feedbackHp + feedbackHpCoef[0] * (y[3] - feedbackPrev);
        feedbackPrev = y[3];
        const float pre = f * filterMix + shape(f, true, true);
        const float held = hold(pre);
        return (pre * outMix[0] + held * outMix[1]) * 4.15f;
    }

    // Stores the rate and 1/rate and computes the 10 Hz, 300 Hz and 700 Hz pairs for it.
    void setRatePairs(float rate) noexcept;

    float compensation[3] = {4.5f, 1.8f, -1.2f};
    float stage[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float feedbackPrev = 0.0f;
    float feedbackHp = 0.0f;
    float feedbackHpCoef[2] = {0.0f, 0.0f};
};

} // namespace Vantor::Q6Z
