#pragma once
// Vantor::Q6Z::SaturationVcfKernel: one channel of the saturation filter's "VCF" model, and the
// hybrid filter of the ModernAnalogV2 voices. A saturating two-pole resonator (its feedback
// lowered by the average energy of its output, its output limited to ±4) feeds four bilinear
// one-pole stages whose coefficient is an odd polynomial of the cut-off; the stage taps are mixed
// by filter mode, pass a 40 Hz high-pass and a factor 0.2, then the distortion stage of
// SaturationStage, scaled by 5.4. Resonance 0 still feeds back 0.042.
//
// Three per-sample steps: `process` (cut-off glide, post high-pass, full shaper and hold; the
// saturation filter's step), `processFast` (the coefficients stored by updateCoefficients, no
// mask and no hold; the voices' step) and `processUnheld` (no post high-pass, rectifier, mask or
// hold; the saturation filter's single-frame step).
//
// The constructed state is the saturation filter record's initial state (SaturationFilterState).
//
// Threading: a plain value owned by one effect or voice; every operation runs on its processing
// thread.

#include "dsp/effects/saturation/SaturationStage.h"

namespace Vantor::Q6Z {

struct SaturationVcfKernel : SaturationStage {
    SaturationVcfKernel() noexcept;

    // Stores 1/rate and the 100 Hz damping threshold, recomputes the 40 Hz pair, forces the type
    // to be applied again and clears the shaper filters; the stages and the resonator keep
    // their state.
    bool prepare(float inverseRate) noexcept;
    // x = (f / rate)³: the cut-off becomes about 1.95 f / rate, limited to 4e-6..0.99.
    void setCutoff(float x) noexcept;
    // 0..1: resonance 1 − (1 − v)³ with v = 0.8 x; feedback = resonance + 0.042.
    void setResonance(float x) noexcept;
    void setPostHighpass(float x) noexcept { highPassPair(postHpCoef, x, false); }
    // The gains, then the input offset flips sign (±1e-15).
    void setupDistortion() noexcept;
    // setupDistortion, then the cut-off taken at once (no glide) with its coefficients.
    void updateCoefficients() noexcept;
    // As the DCF kernel's, and a type change also clears the shaper filters.
    void applySettings() noexcept;
    // The coefficients of cut-off fc: k = odd polynomial of fc − 0.5 (+1 at 0, 0 at 0.5, −1 at
    // 1), coefA = (1 − k) / 2, coefB = (1 − k²) / 2, and the damping (1 below 100 Hz).
    void setCoefficients(float fc) noexcept;

    float process(float x) noexcept { return run<kFull>(x); }
    float processFast(float x) noexcept { return run<kFast>(x); }
    float processUnheld(float x) noexcept { return run<kUnheld>(x); }

    float coefA = 0.0f;
    float poleK = 0.0f;
    float coefB = 0.0f;
    float twoK = 0.0f;
    float negK2 = 0.0f;
    float inputOffset = 1e-10f;
    float damping = 0.001f;
    float lowCutoff = 200.0f / 44100.0f;
    float resonator[2] = {0.0f, 0.0f};
    // The resonator's latest output (limited to ±4).
    float resonatorOut = 0.0f;
    float energy = 0.0f;
    float stageInputPrev = 0.0f;
    float stage[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float postHpCoef[2] = {0.0f, 0.0f};
    float postHpPrev = 0.0f;
    float postHpState = 0.0f;

private:
    enum Step { kFull, kFast, kUnheld };

    template <Step S>
    float run(float x) noexcept {
        glideBiases(1e-4f);
        float b = coefB, a = coefA, twoKNow = twoK, negK2Now = negK2;
        if constexpr (S != kFast) {
            smoothedCutoff = 0.95f * smoothedCutoff + 0.05f * cutoff;
            if constexpr (S == kFull) {
                setCoefficients(smoothedCutoff);
                b = coefB;
                a = coefA;
                twoKNow = twoK;
                negK2Now = negK2;
            } else {
                const float k = poleOf(smoothedCutoff);
                damping = smoothedCutoff < lowCutoff ? 1.0f : 0.001f;
                a = (1.0f - k) * 0.5f;
                b = (1.0f - k * k) * 0.5f;
                twoKNow = 2.0f * k;
                negK2Now = -k * k;
            }
        }
        const float f = (0.96f * feedback - 0.04f * energy) * b;
        const float q = 1.0f + 0.64f * f + 2.72f * f * f;
        const float fq = f * q;
        const float gain = fq * (fq + 2.0f - q);
        const float u = x * inputGain + inputOffset;
        const float v = (u + resonator[0]) * gain;
        const float wRaw = resonator[0] + v;
        const float w = (absolute(wRaw + 4.0f) - absolute(wRaw - 4.0f)) * 0.5f;
        resonatorOut = w;
        resonator[0] = twoKNow * w + resonator[1];
        resonator[1] = negK2Now * w - v;
        const float in = u + w;
        energy = 0.995f * energy + 0.005f * (w * w + damping);
        float y[4];
        float stageIn = in, stageInPrev = stageInputPrev;
        stageInputPrev = in;
        for (int n = 0; n < 4; ++n) {
            const float previous = stage[n];
            stage[n] = previous + a * (stageIn + stageInPrev - 2.0f * previous);
            y[n] = stage[n];
            stageInPrev = previous;
            stageIn = y[n];
        }
        const float filtered = mix(modeWeights, in, y);
        float g;
        if constexpr (S == kUnheld) {
            g = 0.2f * filtered;
        } else {
            postHpState = postHpCoef[1] * postHpState + postHpCoef[0] * (filtered - postHpPrev);
            postHpPrev = filtered;
            g = 0.2f * postHpState;
        }
        const float pre = g * filterMix + shape(g, S != kUnheld, S == kFull);
        if constexpr (S == kFull)
            return (pre * outMix[0] + hold(pre) * outMix[1]) * 5.4f;
        else if constexpr (S == kFast)
            return pre * outMix[0] * 5.4f;
        else
            return pre * (outMix[0] + outMix[1]) * 5.4f;
    }
    static float poleOf(float fc) noexcept {
        const float p = fc - 0.5f;
        const float p2 = p * p;
        return ((-2.200619f * p2 - 1.1424173f) * p2 - 1.576857f) * p;
    }
};

} // namespace Vantor::Q6Z
