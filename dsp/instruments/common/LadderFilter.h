#pragma once
// Vantor::Q6Z::LadderFilter: one channel of a four-stage ladder filter solved without a delay in
// the feedback path, with an input saturator and an output mix of the five ladder taps (the
// solved input and the four stage outputs) that gives eight responses:
// 0 LP24, 1 LP18, 2 LP12, 3 LP6, 4 HP24, 5 HP12, 6 BP24, 7 BP12.
//
// setMode chooses the response and its gains and clears the stages; setCutoff computes the
// coefficients (the only tangent and division); process filters one sample with the last
// coefficients. Owners that compute the coefficients themselves per sample write them with
// setCoefficients (stage gain, feedback, normalisation, tap weights, makeup). The owner may write
// the stage states directly between samples.
//
// Threading: a plain value owned by one voice and used only by the thread that renders it;
// nothing allocates, locks or throws.

#include "dsp/core/base/Q6Realtime.h"
#include "dsp/core/kernels/FloatLanes.h"

#include <algorithm>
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

// Inline: called per sample and channel by every voice.
inline float LadderFilter::process(float x) noexcept ZORV_NONBLOCKING {
    const float sum = tap[0] * stage[0] + tap[1] * stage[1] + tap[2] * stage[2] + tap[3] * stage[3];
    feedbackSum = sum;
    float e = x * inputGain - k * sum;
    // The saturator works on the range ±1.5 whatever the mode's level: scale in, clip, bend, out.
    float w = std::clamp(e * saturationIn, -1.5f, 1.5f);
    if (softClip)
        w = w * (1.0f - 0.14814815f * w * w);
    e = w * saturationOut;
    const float u0 = solveGain * e;
    // The four stages written out (a loop over them stayed a loop through memory).
    float y[4];
    const float d0 = (u0 - stage[0]) * K;
    y[0] = stage[0] + d0;
    stage[0] = y[0] + d0;
    const float d1 = (y[0] - stage[1]) * K;
    y[1] = stage[1] + d1;
    stage[1] = y[1] + d1;
    const float d2 = (y[1] - stage[2]) * K;
    y[2] = stage[2] + d2;
    stage[2] = y[2] + d2;
    const float d3 = (y[2] - stage[3]) * K;
    y[3] = stage[3] + d3;
    stage[3] = y[3] + d3;
    return (mix[0] * u0 + mix[1] * y[0] + mix[2] * y[1] + mix[3] * y[2] + mix[4] * y[3]) * compensation * outputGain;
}

template <int32_t Mode>
[[gnu::always_inline]] inline float LadderFilter::processLowPass(float x) noexcept ZORV_NONBLOCKING {
    static_assert(Mode >= 0 && Mode <= 3, "one-tap low-pass modes only");
    const float sum = tap[0] * stage[0] + tap[1] * stage[1] + tap[2] * stage[2] + tap[3] * stage[3];
    feedbackSum = sum;
    float w = std::clamp(x * inputGain - k * sum, -1.5f, 1.5f);
    if constexpr (Mode != 3) // LP6 has no soft clip
        w = w * (1.0f - 0.14814815f * w * w);
    const float u0 = solveGain * w;
    const float s0 = stage[0], s1 = stage[1], s2 = stage[2], s3 = stage[3];
    const float d0 = (u0 - s0) * K;
    const float y0 = s0 + d0;
    stage[0] = y0 + d0;
    const float d1 = (y0 - s1) * K;
    const float y1 = s1 + d1;
    stage[1] = y1 + d1;
    const float d2 = (y1 - s2) * K;
    const float y2 = s2 + d2;
    stage[2] = y2 + d2;
    const float d3 = (y2 - s3) * K;
    const float y3 = s3 + d3;
    stage[3] = y3 + d3;
    const float y = Mode == 0 ? y3 : Mode == 1 ? y2 : Mode == 2 ? y1 : y0;
    return y * compensation * outputGain;
}

inline void LadderFilter::processPair(LadderFilter& left, LadderFilter& right, float xLeft, float xRight, float& yLeft,
                                      float& yRight) noexcept ZORV_NONBLOCKING {
    using Halvern::Dsp::FloatLanes;
    const LadderFilter& c = left; // the shared coefficients
    // Stage i of both channels in lanes 0 and 1, taken from the two four-stage rows in a few
    // shuffles (lanes 2 and 3 carry other stages' values, which no result reads).
    FloatLanes rowLeft, rowRight;
    std::memcpy(&rowLeft, left.stage, sizeof rowLeft);
    std::memcpy(&rowRight, right.stage, sizeof rowRight);
    const FloatLanes low = __builtin_shufflevector(rowLeft, rowRight, 0, 4, 1, 5);
    const FloatLanes high = __builtin_shufflevector(rowLeft, rowRight, 2, 6, 3, 7);
    FloatLanes stage[4] = {low, __builtin_shufflevector(low, low, 2, 3, 2, 3), high,
                           __builtin_shufflevector(high, high, 2, 3, 2, 3)};
    const FloatLanes sum = c.tap[0] * stage[0] + c.tap[1] * stage[1] + c.tap[2] * stage[2] + c.tap[3] * stage[3];
    left.feedbackSum = sum[0];
    right.feedbackSum = sum[1];
    FloatLanes e = Halvern::Dsp::stereoLanes(xLeft, xRight) * c.inputGain - c.k * sum;
    const FloatLanes lowest = {-1.5f, -1.5f, -1.5f, -1.5f};
    const FloatLanes highest = {1.5f, 1.5f, 1.5f, 1.5f};
    FloatLanes w = e * c.saturationIn;
    w = w < lowest ? lowest : w; // std::clamp's order: the lower bound first, then the upper
    w = highest < w ? highest : w;
    if (c.softClip)
        w = w * (1.0f - 0.14814815f * w * w);
    e = w * c.saturationOut;
    const FloatLanes u0 = c.solveGain * e;
    // The four stages written out (a loop over them stayed a loop through memory).
    const FloatLanes K = {c.K, c.K, c.K, c.K};
    FloatLanes y[4];
    const FloatLanes d0 = (u0 - stage[0]) * K;
    y[0] = stage[0] + d0;
    stage[0] = y[0] + d0;
    const FloatLanes d1 = (y[0] - stage[1]) * K;
    y[1] = stage[1] + d1;
    stage[1] = y[1] + d1;
    const FloatLanes d2 = (y[1] - stage[2]) * K;
    y[2] = stage[2] + d2;
    stage[2] = y[2] + d2;
    const FloatLanes d3 = (y[2] - stage[3]) * K;
    y[3] = stage[3] + d3;
    stage[3] = y[3] + d3;
    const FloatLanes first = __builtin_shufflevector(stage[0], stage[1], 0, 4, 1, 5);  // l0 l1 r0 r1
    const FloatLanes second = __builtin_shufflevector(stage[2], stage[3], 0, 4, 1, 5); // l2 l3 r2 r3
    rowLeft = __builtin_shufflevector(first, second, 0, 1, 4, 5);
    rowRight = __builtin_shufflevector(first, second, 2, 3, 6, 7);
    std::memcpy(left.stage, &rowLeft, sizeof rowLeft);
    std::memcpy(right.stage, &rowRight, sizeof rowRight);
    const FloatLanes out = (c.mix[0] * u0 + c.mix[1] * y[0] + c.mix[2] * y[1] + c.mix[3] * y[2] + c.mix[4] * y[3]) *
                           c.compensation * c.outputGain;
    yLeft = out[0];
    yRight = out[1];
}

} // namespace Vantor::Q6Z
