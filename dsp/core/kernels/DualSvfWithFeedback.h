#pragma once
// Halvern::Dsp::DualSvfWithFeedback<Sample, N, approx>: two trapezoidal state-variable
// filters (SVF A and SVF B) in series, SVF B's band-pass output fed back one step late into
// SVF A's input, each filter's first integrator state softly saturated. Low-pass, high-pass
// and band-pass at 12 dB (SVF A's output) or 24 dB (SVF B's output); N sub-steps per input
// sample (N = 1, 2 or 4, the last sub-step's output returned); two lanes of state (left, right)
// share one set of coefficients.
//
// The sub-steps hold the input: each of the N sub-steps of a sample takes the sample itself
// (zero-order hold, no interpolation), and the output is the last sub-step's alone (no
// decimation filter).
//
// Coefficients (setCoefficients, normalised cutoff d = Hz / processing rate, damping k):
// d' = d / N; s1, c1 = sine and cosine of pi d' (exact, or short polynomials exact at 0 and
// pi/2); s2 = 2 s1 c1; n = 1 / (2 + k s2); g0 = s2 n; g1 = (-2 s1^2 - k s2) n; g2 = 2 s1^2 n.
// d' is kept within 0 .. 0.49: above half the sub-step rate the trapezoidal formulas turn
// unstable and 2 + k s2 can reach 0 (a division by zero and a state that grows to infinity),
// which a large "cutoffOffset" or N = 1 at the top of the range would otherwise reach; a NaN
// cutoff lands on 0. Inside the range the design is the plain one.
//
// One sub-step of a lane, input x: SVF A on v = x - ic2A + feedback (its high-pass subtracts
// from the raw x), ic1A = S(2 t1 + ic1A), ic2A += 2 t2; SVF B on the mode's output of A; ic1B
// and ic2B likewise; feedback = SVF B's band-pass. S(y) = F(y + 1/4) - F(y - 1/4) with
// F(z) = z^2 for |z| < 1, else 2|z| - 1: the mean of a hard clip at +-1 over a window of width
// 1/2, so S(y) = y for |y| <= 0.75 and the first integrators never leave [-1, 1] (computed in
// its piecewise form, which keeps that bound under rounding).
//
// Each (mode, slope) pair is its own function (template arguments), chosen once per block by
// the caller: no branch on mode, slope, N or approx inside a step.
//
// The per-sample functions are forced inline: a caller that runs a block on a local copy then
// keeps the whole state in registers (an out-of-line call would take its address and send it
// through memory at every sample).
//
// Threading: a plain value object without allocation or locking, owned by one voice.

#include <cmath>
#include <cstdint>

namespace Halvern::Dsp {

template <typename Sample, int N, bool approx>
class DualSvfWithFeedback {
    static_assert(N == 1 || N == 2 || N == 4, "one, two or four sub-steps");

public:
    enum Mode : int32_t { lowPass = 0, highPass = 1, bandPass = 2 };
    static constexpr int kOversampling = N;
    static constexpr bool kApproximate = approx;
    // The largest normalised cutoff of one sub-step.
    static constexpr Sample kMaxSubStepCutoff = Sample(0.49);

    // Sine and cosine of pi x d for 0 <= d <= 0.5, as the coefficients use them.
    [[gnu::always_inline]] static void sineCosine(Sample d, Sample& s, Sample& c) noexcept {
        if constexpr (approx) {
            const Sample q = Sample(4) * d * d;
            s = (Sample(3.1415927) - (Sample(1.2831855) - Sample(0.14159274) * q) * q) * d;
            c = Sample(1) - (Sample(1.2146018) - Sample(0.21460181) * q) * q;
        } else {
            s = std::sin(Sample(3.1415927) * d);
            c = std::cos(Sample(3.1415927) * d);
        }
    }

    // In its piecewise form: y up to 0.75, sign(y) (1 - (|y| - 1.25)^2) below 1.25, then sign(y).
    // The same function as the difference of the clip integrals, but it cannot round above 1.
    [[gnu::always_inline]] static Sample saturateState(Sample y) noexcept {
        const Sample a = std::fabs(y);
        const Sample t = a - Sample(1.25);
        const Sample r = a <= Sample(0.75) ? a : a < Sample(1.25) ? Sample(1) - t * t : Sample(1);
        return std::copysign(r, y);
    }

    [[gnu::always_inline]] void setCoefficients(Sample d, Sample damping) noexcept {
        Sample p = d * (Sample(1) / Sample(N));
        // Written so that a NaN cutoff lands on 0 as well.
        p = p > Sample(0) ? p : Sample(0);
        p = p < kMaxSubStepCutoff ? p : kMaxSubStepCutoff;
        Sample s1 = Sample(0), c1 = Sample(1);
        sineCosine(p, s1, c1);
        const Sample s2 = Sample(2) * s1 * c1;
        const Sample n = Sample(1) / (Sample(2) + damping * s2);
        g0 = s2 * n;
        g1 = (Sample(-2) * s1 * s1 - damping * s2) * n;
        g2 = Sample(2) * s1 * s1 * n;
        k = damping;
    }

    // One input sample of a lane through N sub-steps, each fed the sample itself; the last
    // sub-step's output.
    template <int mode, bool twelveDb>
    [[gnu::always_inline]] Sample processSample(Sample x, int32_t lane) noexcept {
        Sample y = Sample(0);
        for (int i = 0; i < N; ++i)
            y = step<mode, twelveDb>(x, lane);
        return y;
    }

    // Both lanes at once (the stereo path).
    template <int mode, bool twelveDb>
    [[gnu::always_inline]] void processStereo(Sample left, Sample right, Sample& outLeft, Sample& outRight) noexcept {
        outLeft = processSample<mode, twelveDb>(left, 0);
        outRight = processSample<mode, twelveDb>(right, 1);
    }

    // True when both lanes hold the same state (a NaN state never compares equal).
    bool lanesEqual() const noexcept {
        return ic1A[0] == ic1A[1] && ic2A[0] == ic2A[1] && ic1B[0] == ic1B[1] && ic2B[0] == ic2B[1] &&
               feedback[0] == feedback[1];
    }

    // Lane 1 takes lane 0's state.
    void copyLane0ToLane1() noexcept {
        ic1A[1] = ic1A[0];
        ic2A[1] = ic2A[0];
        ic1B[1] = ic1B[0];
        ic2B[1] = ic2B[0];
        feedback[1] = feedback[0];
    }

    // Zeroes the state (integrators and feedback); the coefficients stay.
    void clear() noexcept {
        for (int lane = 0; lane < 2; ++lane)
            ic1A[lane] = ic2A[lane] = ic1B[lane] = ic2B[lane] = feedback[lane] = Sample(0);
    }

    Sample g0 = Sample(0);
    Sample g1 = Sample(0);
    Sample g2 = Sample(0);
    Sample k = Sample(2);
    Sample ic1A[2] = {};
    Sample ic2A[2] = {};
    Sample ic1B[2] = {};
    Sample ic2B[2] = {};
    Sample feedback[2] = {};

private:
    template <int mode, bool twelveDb>
    [[gnu::always_inline]] Sample step(Sample x, int32_t lane) noexcept {
        // SVF A, fed with the input and SVF B's previous band-pass output.
        const Sample vA = (x - ic2A[lane]) + feedback[lane];
        Sample t1 = g0 * vA + g1 * ic1A[lane];
        Sample t2 = g2 * vA + g0 * ic1A[lane];
        const Sample bpA = ic1A[lane] + t1;
        const Sample lpA = ic2A[lane] + t2;
        const Sample hpA = x - k * bpA - lpA;
        ic1A[lane] = saturateState(Sample(2) * t1 + ic1A[lane]);
        ic2A[lane] = ic2A[lane] + Sample(2) * t2;

        const Sample u = mode == lowPass ? lpA : mode == highPass ? hpA : bpA;
        const Sample vB = u - ic2B[lane];
        t1 = g0 * vB + g1 * ic1B[lane];
        t2 = g2 * vB + g0 * ic1B[lane];
        const Sample bpB = ic1B[lane] + t1;
        const Sample lpB = ic2B[lane] + t2;
        const Sample hpB = u - k * bpB - lpB;
        ic1B[lane] = saturateState(Sample(2) * t1 + ic1B[lane]);
        ic2B[lane] = ic2B[lane] + Sample(2) * t2;
        feedback[lane] = bpB;

        if constexpr (twelveDb)
            return mode == lowPass ? lpA : mode == highPass ? hpA : bpA;
        else
            return mode == lowPass ? lpB : mode == highPass ? hpB : bpB;
    }
};

} // namespace Halvern::Dsp
