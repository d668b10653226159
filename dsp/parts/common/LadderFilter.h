#pragma once
// Vantor::Q6Z::LadderFilter: one channel of a four-stage ladder filter solved without a delay in
// the feedback path, with an input saturator and an output mix of the five ladder taps (the
// solved input and the four stage outputs) that gives eight responses:
// 0 LP24, 1 LP18, 2 LP12, 3 LP6, 4 HP24, 5 HP12, 6 BP24, 7 BP12.
//
// setMode chooses the response and its gains and clears the stages; setCutoff computes the
// coefficients (the only tangent and division); process filters one sample with the last
// coefficients. The step is written once (`step`, over the value type and the mode's form):
// process, processLowPass and processPair are its instances on float and on FloatLanes. Owners that compute the coefficients themselves per sample write them with
// setCoefficients (stage gain, feedback, normalisation, tap weights, makeup). The owner may write
// the stage states directly between samples.
//
// Threading: a plain value owned by one voice and used only by the thread that renders it;
// nothing allocates, locks or throws.

#include "dsp/core/base/Q6Realtime.h"
#include "dsp/core/kernels/FloatLanes.h"

#include <cstdint>
#include <cstring>

namespace Vantor::Q6Z {

class LadderFilter {
public:
    static constexpr int32_t kModeCount = 8;

    // A mode outside 0..7 clears the stages but keeps the previous gains.
    void setMode(int32_t newMode) noexcept;
    // cutoff in cycles per sample (the owner keeps it at most 0.49); resonance 0..1 (modulated
    // values above 1 are taken as they are).
    void setCutoff(float normalisedCutoff, float resonance) noexcept ZORV_NONBLOCKING;
    // The coefficient set of setCutoff, computed by the owner: stage gain K = g/(1+g), feedback
    // k, normalisation 1/(1 + k K^4), tap weights K^3/(1+g), K^2/(1+g), K/(1+g), 1/(1+g), and the
    // makeup 1 + k × compensationFactor.
    void setCoefficients(float stageGain, float feedback, float normalisation, const float (&taps)[4],
                         float makeup) noexcept;
    float process(float x) noexcept ZORV_NONBLOCKING;
    // process for a low-pass mode of one tap, `Mode` 0 (LP24) .. 3 (LP6), which must be the mode
    // set: the same operations less the products by the mix's weights of 0 and 1 and the
    // saturator's scalings by 1 (these modes' level is 1.5), so the same samples, but that a zero
    // output may come out +0 where the full mix gives -0.
    template <int32_t Mode>
    [[gnu::always_inline]] float processLowPass(float x) noexcept ZORV_NONBLOCKING;
    // One sample through a stereo pair that shares its mode and coefficients (the owner sets
    // both alike): left and right run side by side in two vector lanes, each lane taking the
    // steps of process in the same order, so the samples are those of two process calls.
    static void processPair(LadderFilter& left, LadderFilter& right, float xLeft, float xRight, float& yLeft,
                            float& yRight) noexcept ZORV_NONBLOCKING;
    // The step's form: any mode through the full mix, or one of processLowPass's modes.
    static constexpr int32_t kAnyMode = -1;
    // One sample on these coefficients of stages `stage` (V: float for a channel, FloatLanes for
    // channels side by side); `sum` receives the feedback's tap sum. In a low-pass `Mode` the
    // saturator's scalings by 1, the soft-clip test and the mix's products by 0 and 1 are left out.
    template <int32_t Mode, class V>
    [[gnu::always_inline]] V step(V (&stage)[4], V x, V& sum) const noexcept ZORV_NONBLOCKING;

    int32_t mode = 0;
    float stage[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float tap[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float K = 0.0f;
    float solveGain = 1.0f;
    float feedbackSum = 0.0f;
    float k = 0.0f;
    float cutoff = 0.0f;
    float compensation = 1.0f;
    bool fresh = true;
    float inputGain = 0.7f;
    float mix[5] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    float outputGain = 1.6f;
    float compensationFactor = 0.7f;
    float saturationLevel = 1.5f;
    // The saturator's scale into its ±1.5 range (1.5 / saturationLevel) and back out
    // (saturationLevel / 1.5), set with the mode. Every mode's scale is 1 or 1/2, a power of two,
    // so the product with the way back gives the bits of the division by the way in.
    float saturationIn = 1.0f;
    float saturationOut = 1.0f;
    float resonanceScale = 4.1f;
    bool softClip = true;
};

template <int32_t Mode, class V>
[[gnu::always_inline]] inline V LadderFilter::step(V (&s)[4], V x, V& sum) const noexcept ZORV_NONBLOCKING {
    static_assert(Mode >= kAnyMode && Mode <= 3, "any mode, or one-tap low-pass modes");
    sum = tap[0] * s[0] + tap[1] * s[1] + tap[2] * s[2] + tap[3] * s[3];
    V e = x * inputGain - k * sum;
    // The saturator works on the range ±1.5 whatever the mode's level: scale in, clip, bend, out
    // (std::clamp's order: the lower bound first, then the upper).
    if constexpr (Mode == kAnyMode)
        e = e * saturationIn;
    e = e < -1.5f ? V{} - 1.5f : e;
    e = 1.5f < e ? V{} + 1.5f : e;
    if constexpr (Mode == kAnyMode) {
        if (softClip)
            e = e * (1.0f - 0.14814815f * e * e);
        e = e * saturationOut;
    } else if constexpr (Mode != 3) { // LP6 has no soft clip
        e = e * (1.0f - 0.14814815f * e * e);
    }
    const V u0 = solveGain * e;
    // The four stages written out (a loop over them stayed a loop through memory).
    const V s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
    const V d0 = (u0 - s0) * K;
    const V y0 = s0 + d0;
    s[0] = y0 + d0;
    const V d1 = (y0 - s1) * K;
    const V y1 = s1 + d1;
    s[1] = y1 + d1;
    const V d2 = (y1 - s2) * K;
    const V y2 = s2 + d2;
    s[2] = y2 + d2;
    const V d3 = (y2 - s3) * K;
    const V y3 = s3 + d3;
    s[3] = y3 + d3;
    if constexpr (Mode == kAnyMode)
        return (mix[0] * u0 + mix[1] * y0 + mix[2] * y1 + mix[3] * y2 + mix[4] * y3) * compensation * outputGain;
    else
        return (Mode == 0 ? y3 : Mode == 1 ? y2 : Mode == 2 ? y1 : y0) * compensation * outputGain;
}

// Inline: called per sample and channel by every voice.
inline float LadderFilter::process(float x) noexcept ZORV_NONBLOCKING {
    return step<kAnyMode>(stage, x, feedbackSum);
}

template <int32_t Mode>
[[gnu::always_inline]] inline float LadderFilter::processLowPass(float x) noexcept ZORV_NONBLOCKING {
    static_assert(Mode >= 0 && Mode <= 3, "one-tap low-pass modes only");
    return step<Mode>(stage, x, feedbackSum);
}

inline void LadderFilter::processPair(LadderFilter& left, LadderFilter& right, float xLeft, float xRight, float& yLeft,
                                      float& yRight) noexcept ZORV_NONBLOCKING {
    using Halvern::Dsp::FloatLanes;
    // Stage i of both channels in lanes 0 and 1, taken from the two four-stage rows in a few
    // shuffles (lanes 2 and 3 carry other stages' values, which no result reads).
    FloatLanes rowLeft, rowRight;
    std::memcpy(&rowLeft, left.stage, sizeof rowLeft);
    std::memcpy(&rowRight, right.stage, sizeof rowRight);
    const FloatLanes low = __builtin_shufflevector(rowLeft, rowRight, 0, 4, 1, 5);
    const FloatLanes high = __builtin_shufflevector(rowLeft, rowRight, 2, 6, 3, 7);
    FloatLanes stage[4] = {low, __builtin_shufflevector(low, low, 2, 3, 2, 3), high,
                           __builtin_shufflevector(high, high, 2, 3, 2, 3)};
    FloatLanes sum;
    // The shared coefficients are the left filter's.
    const FloatLanes out = left.step<kAnyMode>(stage, Halvern::Dsp::stereoLanes(xLeft, xRight), sum);
    left.feedbackSum = sum[0];
    right.feedbackSum = sum[1];
    const FloatLanes first = __builtin_shufflevector(stage[0], stage[1], 0, 4, 1, 5);  // l0 l1 r0 r1
    const FloatLanes second = __builtin_shufflevector(stage[2], stage[3], 0, 4, 1, 5); // l2 l3 r2 r3
    rowLeft = __builtin_shufflevector(first, second, 0, 1, 4, 5);
    rowRight = __builtin_shufflevector(first, second, 2, 3, 6, 7);
    std::memcpy(left.stage, &rowLeft, sizeof rowLeft);
    std::memcpy(right.stage, &rowRight, sizeof rowRight);
    yLeft = out[0];
    yRight = out[1];
}

} // namespace Vantor::Q6Z
