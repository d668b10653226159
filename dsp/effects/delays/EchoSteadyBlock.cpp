#include "dsp/effects/delays/EchoSteadyBlock.h"

#include <cstring>
#include <type_traits>

#include <emmintrin.h>
#include <xmmintrin.h>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/RunLanes.h"
#include "dsp/core/kernels/WideFloatLanes.h"

namespace Vantor::Q6Z::EchoSteadyBlock {

namespace echo_lanes {

using Halvern::Dsp::FloatLanes;
using Halvern::Dsp::WideFloatLanes;
using namespace Halvern::Dsp::run_lanes;

// F is FloatLanes (two frames) or WideFloatLanes (four), each frame a pair of lanes (left,
// right).

// (left, right) in every pair of lanes.
template <class F>
[[gnu::always_inline]] inline void pairs(F& v, float left, float right) noexcept {
    // Each side broadcast (x - 0 is x bit for bit), then the even lanes from the left one.
    const F l = left - F{}, r = right - F{};
    if constexpr (std::is_same_v<F, FloatLanes>)
        v = __builtin_shufflevector(l, r, 0, 5, 2, 7);
    else
        v = __builtin_shufflevector(l, r, 0, 9, 2, 11, 4, 13, 6, 15);
}

// Each frame's sides exchanged.
template <class F>
[[gnu::always_inline]] inline void swapSides(F& v) noexcept {
    if constexpr (std::is_same_v<F, FloatLanes>)
        v = __builtin_shufflevector(v, v, 1, 0, 3, 2);
    else
        v = __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
}

// (x[0], x[1], 0, 0), read as one 8-byte value.
[[gnu::always_inline]] inline FloatLanes loadPair(const float* x) noexcept {
    double pair = 0.0;
    std::memcpy(&pair, x, sizeof pair);
    return reinterpret_cast<FloatLanes>(_mm_castpd_ps(_mm_set_sd(pair)));
}

[[gnu::always_inline]] inline void storePair(float* to, FloatLanes v) noexcept {
    _mm_storel_pi(reinterpret_cast<__m64*>(to), reinterpret_cast<__m128>(v));
}

// The frames' inputs side by side: (l0, r0, l1, r1, ...).
template <class F>
[[gnu::always_inline]] inline void interleave(F& v, const float* l, const float* r) noexcept {
    if constexpr (std::is_same_v<F, FloatLanes>) {
        v = __builtin_shufflevector(loadPair(l), loadPair(r), 0, 4, 1, 5);
    } else {
        FloatLanes a, b;
        loadRun(a, l);
        loadRun(b, r);
        const FloatLanes low = __builtin_shufflevector(a, b, 0, 4, 1, 5);
        const FloatLanes high = __builtin_shufflevector(a, b, 2, 6, 3, 7);
        v = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
    }
}

// The way back into the channels.
template <class F>
[[gnu::always_inline]] inline void deinterleave(const F& v, float* l, float* r) noexcept {
    if constexpr (std::is_same_v<F, FloatLanes>) {
        const FloatLanes sides = __builtin_shufflevector(v, v, 0, 2, 1, 3);
        _mm_storel_pi(reinterpret_cast<__m64*>(l), reinterpret_cast<__m128>(sides));
        _mm_storeh_pi(reinterpret_cast<__m64*>(r), reinterpret_cast<__m128>(sides));
    } else {
        const FloatLanes a = __builtin_shufflevector(v, v, 0, 1, 2, 3);
        const FloatLanes b = __builtin_shufflevector(v, v, 4, 5, 6, 7);
        storeRun(l, FloatLanes(__builtin_shufflevector(a, b, 0, 2, 4, 6)));
        storeRun(r, FloatLanes(__builtin_shufflevector(a, b, 1, 3, 5, 7)));
    }
}

// The high then the low cut on each frame's taps: y = high - low.
[[gnu::always_inline]] inline void filterLanes(const Levels& levels, Filters& filters, const float* taps, float* y,
                                               int n) noexcept {
    const FloatLanes highCut{levels.highCut, levels.highCut, levels.highCut, levels.highCut};
    const FloatLanes lowCut{levels.lowCut, levels.lowCut, levels.lowCut, levels.lowCut};
    FloatLanes high = loadPair(filters.high), low = loadPair(filters.low);
    // Unrolled by four: the recursion still runs frame by frame.
#pragma GCC unroll 4
    for (int i = 0; i < n; ++i) {
        high = high + highCut * (loadPair(taps + 2 * i) - high);
        low = low + lowCut * (high - low);
        storePair(y + 2 * i, high - low);
    }
    storePair(filters.high, high);
    storePair(filters.low, low);
}

// Frames i, i + 1, ... in steps of the width's frames; returns where it stopped.
// PerFrame: each frame's input gain from levels.gains, else levels.gain.
template <class F, bool PerFrame>
[[gnu::always_inline]] inline int writeLanes(const Levels& levels, const float* y, const float* inL,
                                             const float* inR, float* cells, float* outL, float* outR, int n,
                                             int i) noexcept {
    constexpr int kFrames = kWidth<F> / 2;
    F feedback, wet, dry, width, cross, gain, offset;
    pairs(feedback, levels.feedbackLeft, levels.feedbackRight);
    pairs(wet, levels.wet, levels.wet);
    pairs(dry, levels.dry, levels.dry);
    pairs(width, levels.width, levels.width);
    pairs(cross, levels.cross, levels.cross);
    pairs(gain, levels.gain, levels.gain);
    pairs(offset, 1e-8f, 1e-8f);
    for (; i + kFrames <= n; i += kFrames) {
        F taps, in;
        loadRun(taps, y + 2 * i);
        interleave(in, inL + i, inR + i);
        const F pq = feedback * taps + offset + in;
        F other = pq;
        swapSides(other);
        if constexpr (PerFrame)
            loadRun(gain, levels.gains + 2 * i);
        storeRun(cells + 2 * i, F(gain * (pq - cross * (pq - other))));
        F turned = taps;
        swapSides(turned);
        const F mixed = wet * (taps - width * (taps - turned)) + dry * in;
        deinterleave(mixed, outL + i, outR + i);
    }
    return i;
}

// The eight-value form, compiled for AVX (run only where wideAvailable()); the recursion runs
// on four lanes either way, in an AVX function with three-operand operations (fewer moves).
ZORV_WIDE_LANES_TARGET int runWide(const Levels& levels, Filters& filters, const float* taps, const float* inL,
                                   const float* inR, float* cells, float* outL, float* outR, float* y,
                                   int n) noexcept {
    filterLanes(levels, filters, taps, y, n);
    if (levels.gains != nullptr)
        return writeLanes<WideFloatLanes, true>(levels, y, inL, inR, cells, outL, outR, n, 0);
    return writeLanes<WideFloatLanes, false>(levels, y, inL, inR, cells, outL, outR, n, 0);
}

} // namespace echo_lanes

bool wideAvailable() noexcept {
    return Halvern::Dsp::wideLanesAvailable();
}

void run(const Levels& levels, Filters& filters, const float* taps, const float* inL, const float* inR, float* cells,
         float* outL, float* outR, int n, bool wide) noexcept {
    using namespace echo_lanes;
    alignas(32) float y[2 * kMostFrames];
    int i = 0;
    if (wide) {
        i = runWide(levels, filters, taps, inL, inR, cells, outL, outR, y, n);
    } else {
        filterLanes(levels, filters, taps, y, n);
    }
    if (levels.gains != nullptr)
        i = writeLanes<FloatLanes, true>(levels, y, inL, inR, cells, outL, outR, n, i);
    else
        i = writeLanes<FloatLanes, false>(levels, y, inL, inR, cells, outL, outR, n, i);
    if (i < n) {
        // A last odd frame, as the line's frame-by-frame step writes it.
        const float yL = y[2 * i], yR = y[2 * i + 1];
        const float p = levels.feedbackLeft * yL + 1e-8f + inL[i];
        const float q = levels.feedbackRight * yR + 1e-8f + inR[i];
        const float s = levels.cross * (p - q);
        const float gain = levels.gains != nullptr ? levels.gains[2 * i] : levels.gain;
        cells[2 * i] = gain * (p - s);
        cells[2 * i + 1] = gain * (q + s);
        const float t = levels.width * (yL - yR);
        outL[i] = levels.wet * (yL - t) + levels.dry * inL[i];
        outR[i] = levels.wet * (yR + t) + levels.dry * inR[i];
    }
}

} // namespace Vantor::Q6Z::EchoSteadyBlock
