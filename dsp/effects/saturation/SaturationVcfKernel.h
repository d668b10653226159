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
// hold; the saturation filter's single-frame step). The filter's arithmetic is written once, over
// the value type (`filterStep`, `postHighPass`, SaturationStage::shapeOn): every step here and
// the two-channel step of SaturationVcfLanes run those templates on float or on FloatLanes.
//
// The constructed state is the saturation filter record's initial state (SaturationFilterState).
//
// Threading: a plain value owned by one effect or voice; every operation runs on its processing
// thread.

#include "dsp/effects/saturation/SaturationStage.h"

#include <cmath>
#include <type_traits>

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
    // The same templates as processFast, less the shaper's call, its rectifier's term and the
    // product by outMix[0] = 1 (and, for a one-tap response, the products by weights of 0 and 1),
    // so the same samples, but that a one-tap response's zero may come out +0 where processFast
    // gives -0.
    static constexpr int kAppliedTaps = -1;
    template <int Response>
    [[gnu::always_inline]] float processFastStep(float x) noexcept;
    // The per-sample bias glide of the steps, for owners that run the step's arithmetic on
    // their own state (SaturationVcfLanes).
    [[gnu::always_inline]] void glide() noexcept { glideBiases(1e-4f); }
    // Whether processFastStep may stand for processFast with the type applied now.
    bool fastStepApplies() const noexcept { return rectifyGain == 0.0f && outMix[0] == 1.0f; }
    // The coefficients a step runs on: the stages' gain, the resonator's input scale and its two
    // feedback terms.
    struct Coefficients {
        float a, b, twoK, negK2;
    };
    Coefficients storedCoefficients() const noexcept { return {coefA, coefB, twoK, negK2}; }
    // The resonator and the four stages on one value type (float for a channel, FloatLanes for
    // channels side by side that share these settings), then the cascade's output: the one stage
    // a one-tap response takes, or the applied mode's mix of the input and the four stages. `s`
    // holds the filter's states by this class's names (resonator, energy, stageInputPrev, stage):
    // the kernel itself, or an owner's lanes.
    template <int Response, class V, class State>
    [[gnu::always_inline]] V filterStep(State& s, V x, const Coefficients& c) const noexcept;
    // The 40 Hz high-pass after the cascade (on the same states), and the factor 0.2.
    template <class V, class State>
    [[gnu::always_inline]] V postHighPass(State& s, V filtered) const noexcept {
        s.postHpState = postHpCoef[1] * s.postHpState + postHpCoef[0] * (filtered - s.postHpPrev);
        s.postHpPrev = filtered;
        return 0.2f * s.postHpState;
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
        Coefficients c = storedCoefficients();
        if constexpr (S != kFast) {
            smoothedCutoff = 0.95f * smoothedCutoff + 0.05f * cutoff;
            if constexpr (S == kFull) {
                setCoefficients(smoothedCutoff);
                c = storedCoefficients();
            } else {
                const float k = poleOf(smoothedCutoff);
                damping = smoothedCutoff < lowCutoff ? 1.0f : 0.001f;
                c = {(1.0f - k) * 0.5f, (1.0f - k * k) * 0.5f, 2.0f * k, -k * k};
            }
        }
        const float filtered = filterStep<kAppliedTaps>(*this, x, c);
        const float g = S == kUnheld ? 0.2f * filtered : postHighPass(*this, filtered);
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

// Inlined into every step. The limits take `magnitude` (the sign bit cleared): |a| - |b| of two
// values 2 or 8 apart (never both zero) is the same for a -0 as for a +0.
template <int Response, class V, class State>
[[gnu::always_inline]] inline V SaturationVcfKernel::filterStep(State& s, V x, const Coefficients& c) const noexcept {
    static_assert(Response >= kAppliedTaps && Response <= 3, "one-tap low-pass responses or the applied taps");
    const V f = (0.96f * feedback - 0.04f * s.energy) * c.b;
    const V q = 1.0f + 0.64f * f + 2.72f * f * f;
    const V fq = f * q;
    const V gain = fq * (fq + 2.0f - q);
    const V u = x * inputGain + inputOffset;
    const V v = (u + s.resonator[0]) * gain;
    const V wRaw = s.resonator[0] + v;
    const V w = (magnitude(wRaw + 4.0f) - magnitude(wRaw - 4.0f)) * 0.5f;
    if constexpr (std::is_same_v<State, SaturationVcfKernel>)
        s.resonatorOut = w;
    s.resonator[0] = c.twoK * w + s.resonator[1];
    s.resonator[1] = c.negK2 * w - v;
    const V in = u + w;
    s.energy = 0.995f * s.energy + 0.005f * (w * w + damping);
    // The four stages, each fed by the one before (the first by the resonator's sum).
    const V s0 = s.stage[0], s1 = s.stage[1], s2 = s.stage[2], s3 = s.stage[3];
    const V y0 = s0 + c.a * (in + s.stageInputPrev - 2.0f * s0);
    const V y1 = s1 + c.a * (y0 + s0 - 2.0f * s1);
    const V y2 = s2 + c.a * (y1 + s1 - 2.0f * s2);
    const V y3 = s3 + c.a * (y2 + s2 - 2.0f * s3);
    s.stageInputPrev = in;
    s.stage[0] = y0;
    s.stage[1] = y1;
    s.stage[2] = y2;
    s.stage[3] = y3;
    if constexpr (Response == kAppliedTaps) {
        const FourStageTaps& t = modeWeights; // SaturationStage::mix's order
        return t[0] * in + t[1] * y0 + t[2] * y1 + t[3] * y2 + t[4] * y3;
    } else {
        return Response == 0 ? y3 : Response == 1 ? y2 : Response == 2 ? y1 : y0;
    }
}

// Inlined into its owner's per-sample step. processFast's shaper is shape(g, true, false): its
// rectifier's term |l × 0| = +0 left out gives the same value (the curve is never -0).
template <int Response>
[[gnu::always_inline]] inline float SaturationVcfKernel::processFastStep(float x) noexcept {
    glideBiases(1e-4f);
    const float g = postHighPass(*this, filterStep<Response>(*this, x, storedCoefficients()));
    return (g * filterMix + shapeOn<false, false>(*this, g)) * 5.4f;
}

} // namespace Vantor::Q6Z
