#pragma once
// Halvern::Dsp::DualSvfWithFeedbackLanes<N, approx, F>: the recursion of DualSvfWithFeedback for
// four (F = FloatLanes) or eight (F = WideFloatLanes, in code compiled for AVX) independent
// filters at once, one per vector lane, each with its own coefficients and its own state. One
// filter alone is bound by the latency of its recursion (every sub-step waits for the previous
// one); four or eight in one vector pay that latency once.
//
// Each lane runs exactly the scalar step of DualSvfWithFeedback<float, N, approx> (lane 0 of
// a scalar filter): the same operations in the same order, the saturation's absolute value
// and sign taken bit-wise as fabs and copysign do, its branches as lane selects. So every
// lane's samples are bit for bit those of the scalar filter, at either width (no fused
// multiply-add: the build targets plain SSE2, the wide code AVX alone, and the vector code uses
// the same separate multiplies and adds).
//
// load / store move a scalar filter's lane (0 unless given: a stereo filter's channels take a
// vector lane each) with its coefficients and state in and out of a vector lane;
// setCoefficients is the scalar one lane-wise, for the lanes of a mask.
//
// The per-sample functions take and give their vectors through references: a wide vector
// passed by value between a function compiled for AVX and one that is not would change the
// calling convention (one compiler refuses it even for a function forced inline), and the
// forced-inline forms compile to the same code either way.
//
// Threading: a plain value object without allocation or locking.

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dsp/core/kernels/DualSvfWithFeedback.h"
#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/WideFloatLanes.h"

namespace Halvern::Dsp {

namespace dual_svf_lanes {

// out = a < b ? a : b lane by lane: the SSE and AVX minimum, which answers exactly that (b where
// either is a NaN or both are zeros), in one instruction where the compiler writes the selection
// as a compare and a blend (or three logic operations). The wide form is compiled for AVX and
// not forced inline (a forced-inline helper without the target takes it in, and a target
// function cannot be forced into that): the wide kernels, compiled for AVX, inline it.
#if defined(__x86_64__) || defined(__i386__)
[[gnu::always_inline]] inline void lessOf(const FloatLanes& a, const FloatLanes& b, FloatLanes& out) noexcept {
    __m128 x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    const __m128 m = _mm_min_ps(x, y);
    std::memcpy(&out, &m, sizeof m);
}

ZORV_WIDE_LANES_TARGET inline void lessOf(const WideFloatLanes& a, const WideFloatLanes& b,
                                                                 WideFloatLanes& out) noexcept {
    __m256 x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    const __m256 m = _mm256_min_ps(x, y);
    std::memcpy(&out, &m, sizeof m);
}
#else
template <class F>
[[gnu::always_inline]] inline void lessOf(const F& a, const F& b, F& out) noexcept {
    out = a < b ? a : b;
}
#endif

} // namespace dual_svf_lanes

template <int N, bool approx, class F = FloatLanes>
class DualSvfWithFeedbackLanes {
    static_assert(N == 1 || N == 2 || N == 4, "one, two or four sub-steps");

public:
    using FloatLanes = F;
    using IntLanes = typename LanesOf<F>::Mask;
    static constexpr int kLanes = LanesOf<F>::kCount;
    enum Mode : int32_t { lowPass = 0, highPass = 1, bandPass = 2 };

    // Lane `lane` takes lane `channel` of a scalar DualSvfWithFeedback (coefficients and state).
    template <class Core>
    void load(const Core& core, int32_t lane, int32_t channel = 0) noexcept {
        g0[lane] = core.g0;
        g1[lane] = core.g1;
        g2[lane] = core.g2;
        k[lane] = core.k;
        keep[lane] = core.keep;
        ic1A[lane] = core.ic1A[channel];
        ic2A[lane] = core.ic2A[channel];
        ic1B[lane] = core.ic1B[channel];
        ic2B[lane] = core.ic2B[channel];
        feedback[lane] = core.feedback[channel];
        // The history is read by the compensated step only (the plain one leaves it alone).
        for (int i = 0; core.compensated && i < kHistory; ++i)
            history[i][lane] = core.history[channel][i];
        lateSteps = core.lateSteps;
        lateFraction = core.lateFraction;
        cutoffLimitScale = core.cutoffLimitScale;
        compensated = core.compensated;
    }

    // Lane `channel` of the scalar filter takes the state of lane `lane`.
    template <class Core>
    void store(Core& core, int32_t lane, int32_t channel = 0) const noexcept {
        core.ic1A[channel] = ic1A[lane];
        core.ic2A[channel] = ic2A[lane];
        core.ic1B[channel] = ic1B[lane];
        core.ic2B[channel] = ic2B[lane];
        core.feedback[channel] = feedback[lane];
        for (int i = 0; compensated && i < kHistory; ++i)
            core.history[channel][i] = history[i][lane];
    }

    // Lane-wise fabs (the sign bit cleared).
    [[gnu::always_inline]] static void absolute(const FloatLanes& y, FloatLanes& out) noexcept {
        out = reinterpret_cast<FloatLanes>(reinterpret_cast<IntLanes>(y) & kMagnitudeBits);
    }

    // Lane-wise DualSvfWithFeedback::saturateState: the same piecewise function, the same
    // rounding, in fewer dependent steps (it lies on the recursion's chain). Below 1.25,
    // t = |y| - 1.25 is negative (never zero), so min(t, 0) is t there and 0 from 1.25 on (and
    // for a NaN), where 1 - 0 * 0 is the scalar's 1: one minimum in place of a compare and a
    // select. r is never negative (|y|, or 1 - t^2 with -0.5 < t <= 0), so copysign is r with
    // y's sign bit or-ed in.
    [[gnu::always_inline]] static void saturateState(const FloatLanes& y, FloatLanes& out) noexcept {
        FloatLanes a;
        absolute(y, a);
        const FloatLanes zero{};
        const FloatLanes t = a - 1.25f;
        FloatLanes below;
        dual_svf_lanes::lessOf(t, zero, below);
        const FloatLanes upper = 1.0f - below * below;
        const FloatLanes r = a <= 0.75f ? a : upper;
        out = reinterpret_cast<FloatLanes>(reinterpret_cast<IntLanes>(r) |
                                           (reinterpret_cast<IntLanes>(y) & ~kMagnitudeBits));
    }

    // The same, by value (the four-lane kernel only).
    static FloatLanes saturateState(FloatLanes y) noexcept {
        FloatLanes out;
        saturateState(y, out);
        return out;
    }

    // Lane-wise DualSvfWithFeedback::limitToKnee (the same selects).
    [[gnu::always_inline]] static void limitToKnee(const FloatLanes& y, FloatLanes& out) noexcept {
        const FloatLanes zero{};
        const FloatLanes upper = y < 1.25f ? y : zero + 1.25f;
        out = upper > -1.25f ? upper : zero - 1.25f;
    }

    // A set of coefficients of every lane.
    struct Coefficients {
        FloatLanes g0, g1, g2, k;
    };

    // DualSvfWithFeedback::setCoefficients lane-wise into `out`, every lane.
    [[gnu::always_inline]] void coefficientsFor(const FloatLanes& d, const FloatLanes& damping,
                                                Coefficients& out) const noexcept {
        FloatLanes p = d * (1.0f / static_cast<float>(N));
        const FloatLanes zero{};
        const FloatLanes upper = zero + DualSvfWithFeedback<float, N, approx>::kMaxSubStepCutoff;
        FloatLanes top = 0.34f + 0.15f * damping;
        top = (top < upper ? top : upper) * cutoffLimitScale;
        p = p > 0.0f ? p : zero;
        p = p < top ? p : top;
        FloatLanes s1, c1;
        if constexpr (approx) {
            const FloatLanes q = 4.0f * p * p;
            s1 = (3.1415927f - (1.2831855f - 0.14159274f * q) * q) * p;
            c1 = 1.0f - (1.2146018f - 0.21460181f * q) * q;
        } else {
            for (int l = 0; l < kLanes; ++l) {
                s1[l] = std::sin(3.1415927f * p[l]);
                c1[l] = std::cos(3.1415927f * p[l]);
            }
        }
        const FloatLanes s2 = 2.0f * s1 * c1;
        const FloatLanes n = 1.0f / (2.0f + damping * s2);
        out.g0 = s2 * n;
        out.g1 = (-2.0f * s1 * s1 - damping * s2) * n;
        out.g2 = 2.0f * s1 * s1 * n;
        out.k = damping;
    }

    // The same for the lanes whose mask is set (all bits); the others take this filter's.
    [[gnu::always_inline]] void coefficientsFor(const FloatLanes& d, const FloatLanes& damping, const IntLanes& mask,
                                                Coefficients& out) const noexcept {
        Coefficients c;
        coefficientsFor(d, damping, c);
        out.g0 = mask ? c.g0 : g0;
        out.g1 = mask ? c.g1 : g1;
        out.g2 = mask ? c.g2 : g2;
        out.k = mask ? c.k : k;
    }

    [[gnu::always_inline]] void useCoefficients(const Coefficients& c) noexcept {
        g0 = c.g0;
        g1 = c.g1;
        g2 = c.g2;
        k = c.k;
    }

    // DualSvfWithFeedback::setCoefficients for the lanes whose mask is set (all bits); the
    // others keep theirs.
    [[gnu::always_inline]] void setCoefficients(const FloatLanes& d, const FloatLanes& damping,
                                                const IntLanes& mask) noexcept {
        Coefficients c;
        coefficientsFor(d, damping, mask, c);
        useCoefficients(c);
    }

    // One input sample of every lane through N sub-steps on the sample held, as the scalar
    // filter does. The slope is a lane mask: 12 dB (SVF A's output) where twelveDb is set (all
    // bits), else 24 dB (SVF B's). The output is a select, not on the recursion's chain, so one
    // compiled form serves both slopes at the cost of a blend per sample.
    template <int mode>
    [[gnu::always_inline]] void processSample(const FloatLanes& x, FloatLanes& y, const IntLanes& twelveDb) noexcept {
        if (compensated)
            processSampleWith<mode, true>(x, y, twelveDb);
        else
            processSampleWith<mode, false>(x, y, twelveDb);
    }

    // The same with the step the caller chose once for a block (DualSvfWithFeedback::
    // processSampleWith): the compensated one exactly when `compensated`.
    template <int mode, bool compensatedStep>
    [[gnu::always_inline]] void processSampleWith(const FloatLanes& x, FloatLanes& y,
                                                  const IntLanes& twelveDb) noexcept {
        for (int i = 0; i < N; ++i)
            step<mode, compensatedStep>(x, y, twelveDb);
    }

    FloatLanes g0{};
    FloatLanes g1{};
    FloatLanes g2{};
    FloatLanes k{};
    FloatLanes keep{};
    FloatLanes ic1A{};
    FloatLanes ic2A{};
    FloatLanes ic1B{};
    FloatLanes ic2B{};
    FloatLanes feedback{};
    // The scalar filter's feedback history, lag and cutoff limit's scale (every lane's owner runs
    // at one rate: those of the last lane loaded).
    static constexpr int kHistory = 8;
    FloatLanes history[kHistory]{};
    int32_t lateSteps = 1;
    float lateFraction = 0.0f;
    float cutoffLimitScale = 1.0f;
    bool compensated = false;

private:
    static constexpr IntLanes kMagnitudeBits = IntLanes{} + 0x7FFFFFFF;

    // DualSvfWithFeedback::step, lane-wise.
    template <int mode, bool compensatedStep>
    [[gnu::always_inline]] void step(const FloatLanes& x, FloatLanes& y, const IntLanes& twelveDb) noexcept {
        const FloatLanes v = x + feedback;
        FloatLanes t0 = v - ic2A;
        FloatLanes t1 = g0 * t0 + g1 * ic1A;
        FloatLanes t2 = g2 * t0 + g0 * ic1A;
        const FloatLanes bpA = ic1A + t1;
        const FloatLanes lpA = ic2A + t2;
        const FloatLanes hpA = x - k * bpA - lpA;
        const FloatLanes wA = 2.0f * t1 + ic1A;
        FloatLanes sA;
        saturateState(wA, sA);
        if constexpr (compensatedStep) {
            FloatLanes cA;
            limitToKnee(wA, cA);
            ic1A = sA + keep * (cA - sA);
        } else {
            ic1A = sA;
        }
        ic2A = ic2A + 2.0f * t2;

        const FloatLanes u = mode == lowPass ? lpA : mode == highPass ? hpA : bpA;
        t0 = u - ic2B;
        t1 = g0 * t0 + g1 * ic1B;
        t2 = g2 * t0 + g0 * ic1B;
        const FloatLanes bpB = ic1B + t1;
        const FloatLanes lpB = ic2B + t2;
        const FloatLanes hpB = u - k * bpB - lpB;
        const FloatLanes wB = 2.0f * t1 + ic1B;
        FloatLanes sB;
        saturateState(wB, sB);
        if constexpr (compensatedStep) {
            FloatLanes cB;
            limitToKnee(wB, cB);
            ic1B = sB + keep * (cB - sB);
        } else {
            ic1B = sB;
        }
        ic2B = ic2B + 2.0f * t2;
        if (!compensatedStep) {
            feedback = bpB;
        } else {
            for (int i = kHistory - 1; i > 0; --i)
                history[i] = history[i - 1];
            history[0] = bpB;
            feedback = history[lateSteps - 1] + (history[lateSteps] - history[lateSteps - 1]) * lateFraction;
        }

        const FloatLanes outA = mode == lowPass ? lpA : mode == highPass ? hpA : bpA;
        const FloatLanes outB = mode == lowPass ? lpB : mode == highPass ? hpB : bpB;
        y = twelveDb ? outA : outB;
    }
};

} // namespace Halvern::Dsp
