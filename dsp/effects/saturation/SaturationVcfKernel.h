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

#include <cmath>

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
    // processFast's step for the voices' types (rectifier gain 0, first output mix 1: see
    // `fastStepApplies`), written for the response: `Response` 0 (LP4) .. 3 (LP1) for those one-tap
    // low-passes (which must be the mode applied), kAppliedTaps for the applied mode's weights.
    // The same operations less the shaper's call (and, for a one-tap response, the products by
    // weights of 0 and 1), so the same samples, but that a one-tap response's zero may come out
    // +0 where processFast gives -0.
    static constexpr int kAppliedTaps = -1;
    template <int Response>
    [[gnu::always_inline]] float processFastStep(float x) noexcept;
    // The per-sample bias glide of the steps, for owners that run the step's arithmetic on
    // their own state (SaturationVcfLanes).
    [[gnu::always_inline]] void glide() noexcept { glideBiases(1e-4f); }
    // Whether processFastStep may stand for processFast with the type applied now.
    bool fastStepApplies() const noexcept { return rectifyGain == 0.0f && outMix[0] == 1.0f; }
    // The cascade's output: the one stage a one-tap response takes, or the applied mode's mix of
    // the input and the four stages.
    template <int Response>
    [[gnu::always_inline]] float tapOf(float in, float y0, float y1, float y2, float y3) const noexcept {
        static_assert(Response >= kAppliedTaps && Response <= 3, "one-tap low-pass responses or the applied taps");
        if constexpr (Response == kAppliedTaps) {
            const float y[4] = {y0, y1, y2, y3};
            return mix(modeWeights, in, y);
        } else {
            return Response == 0 ? y3 : Response == 1 ? y2 : Response == 2 ? y1 : y0;
        }
    }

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

// Inlined into its owner's per-sample step. The limits take std::fabs where `absolute` keeps a
// -0: |a| - |b| of two values 2 or 8 apart (never both zero) is the same either way.
template <int Response>
[[gnu::always_inline]] inline float SaturationVcfKernel::processFastStep(float x) noexcept {
    glideBiases(1e-4f);
    const float f = (0.96f * feedback - 0.04f * energy) * coefB;
    const float q = 1.0f + 0.64f * f + 2.72f * f * f;
    const float fq = f * q;
    const float gain = fq * (fq + 2.0f - q);
    const float u = x * inputGain + inputOffset;
    const float v = (u + resonator[0]) * gain;
    const float wRaw = resonator[0] + v;
    const float w = (std::fabs(wRaw + 4.0f) - std::fabs(wRaw - 4.0f)) * 0.5f;
    resonatorOut = w;
    resonator[0] = twoK * w + resonator[1];
    resonator[1] = negK2 * w - v;
    const float in = u + w;
    energy = 0.995f * energy + 0.005f * (w * w + damping);
    // The four stages, each fed by the one before (the first by the resonator's sum).
    const float a = coefA;
    const float s0 = stage[0], s1 = stage[1], s2 = stage[2], s3 = stage[3];
    const float y0 = s0 + a * (in + stageInputPrev - 2.0f * s0);
    const float y1 = s1 + a * (y0 + s0 - 2.0f * s1);
    const float y2 = s2 + a * (y1 + s1 - 2.0f * s2);
    const float y3 = s3 + a * (y2 + s2 - 2.0f * s3);
    stageInputPrev = in;
    stage[0] = y0;
    stage[1] = y1;
    stage[2] = y2;
    stage[3] = y3;
    const float filtered = tapOf<Response>(in, y0, y1, y2, y3);
    postHpState = postHpCoef[1] * postHpState + postHpCoef[0] * (filtered - postHpPrev);
    postHpPrev = filtered;
    const float g = 0.2f * postHpState;
    // The shaper (shape(g, true, false)) with its rectifier's term |l × 0| = +0 left out: the
    // curve's value is never -0 (t is a difference of two values near 1 or 2 apart, never -0
    // nor small enough for the product to underflow), so +0 + value is the value.
    outputLpState = outputLpCoef[1] * outputLpState + outputLpCoef[0] * (g + outputLpPrev);
    outputLpPrev = g;
    const float s = shaperGain * outputLpState + biasB + biasA;
    const float t = std::fabs(s + 1.0f) - std::fabs(s - 1.0f);
    const float shaped = (12.0f - t * t) * 0.015f * t;
    shaperHpState = shaperHpCoef[1] * shaperHpState + shaperHpCoef[0] * (shaped - shaperHpPrev);
    shaperHpPrev = shaped;
    return (g * filterMix + shaperHpState) * 5.4f;
}

} // namespace Vantor::Q6Z
