#include "dsp/effects/reverbs/StereoReverbRuns.h"

#include <cstring>
#include <type_traits>

#include <emmintrin.h>
#include <xmmintrin.h>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/RunLanes.h"
#include "dsp/core/kernels/WideFloatLanes.h"

namespace Vantor::Q6Z::StereoReverbRuns {

namespace reverb_lanes {

using Halvern::Dsp::FloatLanes;
using Halvern::Dsp::WideFloatLanes;
using namespace Halvern::Dsp::run_lanes;

// F is float (one frame), FloatLanes (four) or WideFloatLanes (eight), as RunLanes.h says. Each
// loop runs from frame i in steps of its width and returns where it stopped.

// pairs[2 i + c] for the channels' frames i .. i + W - 1.
template <class F>
[[gnu::always_inline]] inline void storeInterleaved(float* pairs, const F& l, const F& r) noexcept {
    if constexpr (std::is_same_v<F, float>) {
        pairs[0] = l;
        pairs[1] = r;
    } else if constexpr (std::is_same_v<F, FloatLanes>) {
        storeRun(pairs, FloatLanes(__builtin_shufflevector(l, r, 0, 4, 1, 5)));
        storeRun(pairs + 4, FloatLanes(__builtin_shufflevector(l, r, 2, 6, 3, 7)));
    } else {
        const WideFloatLanes low = __builtin_shufflevector(l, r, 0, 8, 1, 9, 4, 12, 5, 13);
        const WideFloatLanes high = __builtin_shufflevector(l, r, 2, 10, 3, 11, 6, 14, 7, 15);
        storeRun(pairs, WideFloatLanes(__builtin_shufflevector(low, high, 0, 1, 2, 3, 8, 9, 10, 11)));
        storeRun(pairs + 8, WideFloatLanes(__builtin_shufflevector(low, high, 4, 5, 6, 7, 12, 13, 14, 15)));
    }
}

// The way back: the channels' frames from pairs[2 i + c].
template <class F>
[[gnu::always_inline]] inline void loadInterleaved(const float* pairs, F& l, F& r) noexcept {
    if constexpr (std::is_same_v<F, float>) {
        l = pairs[0];
        r = pairs[1];
    } else if constexpr (std::is_same_v<F, FloatLanes>) {
        FloatLanes a, b;
        loadRun(a, pairs);
        loadRun(b, pairs + 4);
        l = __builtin_shufflevector(a, b, 0, 2, 4, 6);
        r = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    } else {
        WideFloatLanes a, b;
        loadRun(a, pairs);
        loadRun(b, pairs + 8);
        const WideFloatLanes first = __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
        const WideFloatLanes second = __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
        l = __builtin_shufflevector(first, second, 0, 2, 8, 10, 4, 6, 12, 14);
        r = __builtin_shufflevector(first, second, 1, 3, 9, 11, 5, 7, 13, 15);
    }
}

// out[2 i + c] = scale × (x_c[i] + x_c[i - 1]), or x_c[i] + (x_c[i - 1] + 1e-8) for the low cut,
// from frame i >= 1.
template <class F, bool LowCutSums>
[[gnu::always_inline]] inline int sumsWithTheFrameBefore(const float* l, const float* r, int n, float scale,
                                                         float* out, int i) noexcept {
    constexpr int W = kWidth<F>;
    F offset, gain;
    splat(offset, 1e-8f);
    splat(gain, scale);
    for (; i + W <= n; i += W) {
        F x[2], before[2];
        loadRun(x[0], l + i);
        loadRun(x[1], r + i);
        loadRun(before[0], l + i - 1);
        loadRun(before[1], r + i - 1);
        for (int c = 0; c < 2; ++c) {
            if constexpr (LowCutSums)
                x[c] = x[c] + (before[c] + offset);
            else
                x[c] = gain * (x[c] + before[c]);
        }
        storeInterleaved(out + 2 * i, x[0], x[1]);
    }
    return i;
}

template <class F>
[[gnu::always_inline]] inline int lowCutWidthLanes(const float* accumulators, int n, float diagonal, float cross,
                                                   float* s1, float* s2, int i) noexcept {
    constexpr int W = kWidth<F>;
    F d, x, half;
    splat(d, diagonal);
    splat(x, cross);
    splat(half, 0.5f);
    for (; i + W <= n; i += W) {
        F l, r;
        loadInterleaved(accumulators + 2 * i, l, r);
        l = l * half;
        r = r * half;
        storeRun(s1 + i, F(d * l + x * r));
        storeRun(s2 + i, F(d * r + x * l));
    }
    return i;
}

// (x[0], x[1], 0, 0), read as one 8-byte value (copied into a double, not read through a
// double pointer: the floats may lie at any 4-byte place).
[[gnu::always_inline]] inline FloatLanes loadPair(const float* x) noexcept {
    double pair = 0.0;
    std::memcpy(&pair, x, sizeof pair);
    return reinterpret_cast<FloatLanes>(_mm_castpd_ps(_mm_set_sd(pair)));
}

// to[0], to[1] = v[0], v[1], written as one 8-byte value.
[[gnu::always_inline]] inline void storePair(float* to, FloatLanes v) noexcept {
    _mm_storel_pi(reinterpret_cast<__m64*>(to), reinterpret_cast<__m128>(v));
}

// The filter's step frame by frame (its tick without the previous input, summed before).
[[gnu::always_inline]] inline void lowCutStepsLanes(const float* sums, int n, LowCut& filter,
                                                    float* accumulators) noexcept {
    const auto all = [](float v) { return FloatLanes{v, v, v, v}; };
    const FloatLanes f = all(filter.g), k = all(filter.m), q = all(filter.damping), smooth = all(filter.smooth);
    FloatLanes low = loadPair(filter.low), band = loadPair(filter.band);
    FloatLanes accumulator = loadPair(filter.accumulator);
    // Unrolled by four: the recursion still runs frame by frame.
#pragma GCC unroll 4
    for (int i = 0; i < n; ++i) {
        const FloatLanes g = loadPair(sums + 2 * i) - low - q * band;
        band += f * g;
        low += k * band;
        accumulator += (g - accumulator) * smooth;
        storePair(accumulators + 2 * i, accumulator);
    }
    storePair(filter.low, low);
    storePair(filter.band, band);
    storePair(filter.accumulator, accumulator);
}

template <class F>
[[gnu::always_inline]] inline int balanceLanes(float* feedL, float* feedR, const float* reflL, const float* reflR,
                                               int n, const Wet& wet, int i) noexcept {
    constexpr int W = kWidth<F>;
    F tail, er;
    splat(tail, wet.tailGain);
    splat(er, wet.erGain);
    for (; i + W <= n; i += W) {
        F l, r;
        loadRun(l, feedL + i);
        loadRun(r, feedR + i);
        if (wet.taps) {
            F a, b;
            loadRun(a, reflL + i);
            loadRun(b, reflR + i);
            l = tail * l + er * a;
            r = tail * r + er * b;
        } else {
            l *= tail;
            r *= tail;
        }
        storeRun(feedL + i, l);
        storeRun(feedR + i, r);
    }
    return i;
}

// The high cut frame by frame on the summed inputs: y = c y + v.
[[gnu::always_inline]] inline void highCutStepsLanes(const float* v, int n, Wet& wet, float* y) noexcept {
    const FloatLanes c{wet.cutC, wet.cutC, wet.cutC, wet.cutC};
    FloatLanes out = loadPair(wet.cutOut);
    // Unrolled by four: the recursion still runs frame by frame.
#pragma GCC unroll 4
    for (int i = 0; i < n; ++i) {
        out = c * out + loadPair(v + 2 * i);
        storePair(y + 2 * i, out);
    }
    storePair(wet.cutOut, out);
}

// The output width (diagonal l + cross r, diagonal r + cross l) and the mix.
template <class F>
[[gnu::always_inline]] inline int mixLanes(const float* inL, const float* inR, const float* y, int n, const Wet& wet,
                                           float* outL, float* outR, int i) noexcept {
    constexpr int W = kWidth<F>;
    F d, x, dry, gain;
    splat(d, wet.diagonal);
    splat(x, wet.cross);
    splat(dry, wet.dry);
    splat(gain, wet.wet);
    for (; i + W <= n; i += W) {
        F l, r, a, b;
        loadInterleaved(y + 2 * i, l, r);
        loadRun(a, inL + i);
        loadRun(b, inR + i);
        storeRun(outL + i, F(dry * a + gain * (d * l + x * r)));
        storeRun(outR + i, F(dry * b + gain * (d * r + x * l)));
    }
    return i;
}

// ---- the eight-frame forms, compiled for AVX (run only where wideAvailable()) -----------------

template <bool LowCutSums>
ZORV_WIDE_LANES_TARGET int sumsWide(const float* l, const float* r, int n, float scale, float* out) noexcept {
    return sumsWithTheFrameBefore<WideFloatLanes, LowCutSums>(l, r, n, scale, out, 1);
}

// The recursions run on four lanes either way; in an AVX function their operations take three
// operands (fewer moves), the same operations.
ZORV_WIDE_LANES_TARGET void lowCutStepsWide(const float* sums, int n, LowCut& filter, float* accumulators) noexcept {
    lowCutStepsLanes(sums, n, filter, accumulators);
}

ZORV_WIDE_LANES_TARGET int lowCutWidthWide(const float* accumulators, int n, float diagonal, float cross, float* s1,
                                           float* s2) noexcept {
    return lowCutWidthLanes<WideFloatLanes>(accumulators, n, diagonal, cross, s1, s2, 0);
}

ZORV_WIDE_LANES_TARGET int balanceWide(float* feedL, float* feedR, const float* reflL, const float* reflR, int n,
                                       const Wet& wet) noexcept {
    return balanceLanes<WideFloatLanes>(feedL, feedR, reflL, reflR, n, wet, 0);
}

ZORV_WIDE_LANES_TARGET void highCutStepsWide(const float* v, int n, Wet& wet, float* y) noexcept {
    highCutStepsLanes(v, n, wet, y);
}

ZORV_WIDE_LANES_TARGET int mixWide(const float* inL, const float* inR, const float* y, int n, const Wet& wet,
                                   float* outL, float* outR) noexcept {
    return mixLanes<WideFloatLanes>(inL, inR, y, n, wet, outL, outR, 0);
}

// Frames i >= 1 of the sums with the frame before, in the widest form first; frame 0 is the
// caller's.
template <bool LowCutSums>
void sums(const float* l, const float* r, int n, float scale, float* out, bool wide) noexcept {
    int i = wide ? sumsWide<LowCutSums>(l, r, n, scale, out) : 1;
    i = sumsWithTheFrameBefore<FloatLanes, LowCutSums>(l, r, n, scale, out, i);
    sumsWithTheFrameBefore<float, LowCutSums>(l, r, n, scale, out, i);
}

} // namespace reverb_lanes

using reverb_lanes::FloatLanes;

bool wideAvailable() noexcept {
    return Halvern::Dsp::wideLanesAvailable();
}

void lowCutSums(const float* inL, const float* inR, int n, LowCut& filter, float* sums, bool wide) noexcept {
    if (n <= 0)
        return;
    sums[0] = inL[0] + filter.previous[0];
    sums[1] = inR[0] + filter.previous[1];
    reverb_lanes::sums<true>(inL, inR, n, 0.0f, sums, wide);
    filter.previous[0] = inL[n - 1] + 1e-8f;
    filter.previous[1] = inR[n - 1] + 1e-8f;
}

void lowCutSteps(const float* sums, int n, LowCut& filter, float* accumulators, bool wide) noexcept {
    if (wide)
        reverb_lanes::lowCutStepsWide(sums, n, filter, accumulators);
    else
        reverb_lanes::lowCutStepsLanes(sums, n, filter, accumulators);
}

void lowCutWidth(const float* accumulators, int n, float diagonal, float cross, float* s1, float* s2,
                 bool wide) noexcept {
    using namespace reverb_lanes;
    int i = wide ? lowCutWidthWide(accumulators, n, diagonal, cross, s1, s2) : 0;
    i = lowCutWidthLanes<FloatLanes>(accumulators, n, diagonal, cross, s1, s2, i);
    lowCutWidthLanes<float>(accumulators, n, diagonal, cross, s1, s2, i);
}

void wetSteady(const float* inL, const float* inR, float* feedL, float* feedR, const float* reflL,
               const float* reflR, int n, Wet& wet, float* outL, float* outR, bool wide) noexcept {
    using namespace reverb_lanes;
    if (n <= 0)
        return;
    alignas(32) float summed[2 * kMostFrames];
    alignas(32) float cut[2 * kMostFrames];
    int i = wide ? balanceWide(feedL, feedR, reflL, reflR, n, wet) : 0;
    i = balanceLanes<FloatLanes>(feedL, feedR, reflL, reflR, n, wet, i);
    balanceLanes<float>(feedL, feedR, reflL, reflR, n, wet, i);
    // gain × (x + the input before), frame 0 from the high cut's previous input.
    summed[0] = wet.cutGain * (feedL[0] + wet.cutPrevious[0]);
    summed[1] = wet.cutGain * (feedR[0] + wet.cutPrevious[1]);
    sums<false>(feedL, feedR, n, wet.cutGain, summed, wide);
    wet.cutPrevious[0] = feedL[n - 1];
    wet.cutPrevious[1] = feedR[n - 1];
    if (wide)
        highCutStepsWide(summed, n, wet, cut);
    else
        highCutStepsLanes(summed, n, wet, cut);
    i = wide ? mixWide(inL, inR, cut, n, wet, outL, outR) : 0;
    i = mixLanes<FloatLanes>(inL, inR, cut, n, wet, outL, outR, i);
    mixLanes<float>(inL, inR, cut, n, wet, outL, outR, i);
}

} // namespace Vantor::Q6Z::StereoReverbRuns
