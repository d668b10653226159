#pragma once
// Halvern::Dsp::DualSvfWithFeedback<Sample, N, approx>: two trapezoidal state-variable
// filters (SVF A and SVF B) in series, SVF B's band-pass output fed back one step late into
// SVF A's input, each filter's first integrator state softly saturated. Low-pass, high-pass
// and band-pass at 12 dB (SVF A's output) or 24 dB (SVF B's output); N sub-steps per input
// sample (N = 1, 2 or 4) on the input sample held, the last sub-step's output returned; two
// lanes of state (left, right) share one set of coefficients.
//
// Coefficients (setCoefficients, normalised cutoff d = Hz / processing rate, damping k):
// d' = d / N; s1, c1 = sine and cosine of pi d' (exact, or short polynomials exact at 0 and
// pi/2); s2 = 2 s1 c1; n = 1 / (2 + k s2); g0 = s2 n; g1 = (-2 s1^2 - k s2) n; g2 = 2 s1^2 n.
// d' is limited to 0 .. 0.49: from half the sub-step rate on the sub-step's tangent changes
// sign and the recursion runs away to infinity within a few hundred samples (one sub-step at
// the top of the Cutoff range at 44.1 kHz, or any setting with a large cutoff offset).
// Below a damping of 1 (k = 2 - 2 x resonance: a resonance above 0.5) the limit comes down
// with k, to maxSubStepCutoff(k) = 0.34 + 0.15 k (0.34 at k = 0): in high-pass mode, once a
// loud or resonant signal drives both first integrators into the flat part of the saturation,
// what is left of the loop (the second integrators and the feedback) grows without bound from
// d' of about 0.36 (k = 0) to 0.49 (k = 0.95) on, at any input level, and the output runs to
// infinity within a few hundred samples; below the limit it decays and the filter comes out of
// the saturation. Every mode takes the same limit: one set of coefficients serves every mode,
// and the mode may change from block to block on the same coefficients. Above 44.1 kHz, where
// the rate compensation below runs the loop of a 44.1 kHz filter (its feedback lag), the limit
// is the 44.1 kHz one in hertz: maxSubStepCutoff(k) x 44100 / rate (with the feedback two
// sub-steps late or more the band-pass ran to infinity from d' of about 0.25 at k = 0).
//
// One sub-step of a lane, input x: SVF A on v = x + feedback (its high-pass subtracts from the
// raw x), ic1A = S(2 t1 + ic1A), ic2A += 2 t2; SVF B on the mode's output of A; ic1B and ic2B
// likewise; feedback = SVF B's band-pass. S(y) = F(y + 1/4) - F(y - 1/4) with F(z) = z^2 for
// |z| < 1, else 2|z| - 1: the mean of a hard clip at +-1 over a window of width 1/2, so
// S(y) = y for |y| <= 0.75 and the first integrators never leave [-1, 1] (computed in its
// piecewise form, which keeps that bound under rounding).
//
// Rate compensation (setRateCompensation, called by the owner with its rate): at 44.1 kHz and
// below the plain step runs. Above, the step does not saturate in full at every sub-step nor
// take the feedback one sub-step late, as the plain step does, but keeps part of what the
// saturation takes and lags the feedback by what one sub-step lasts at 44.1 kHz (both below):
// unadjusted, the filter's level would change with the sample rate (a resonant, driven filter
// about 0.4 dB louder at 88.2 and 96 kHz than at 44.1 kHz, a lead that drives it into a shaper
// up to 1 dB), and the same preset must sound the same at every rate.
//
// What S takes off a first integrator it takes once per sub-step, so at a higher rate it would
// take it more often per second and a loud resonance would lose level. `keep` (0 by default)
// is the share of that reduction the state keeps: ic1 = S(y) + keep (c(y) - S(y)); with keep =
// 1 - 44100 / rate every rate loses per second what 44.1 kHz loses (at 44.1 kHz and below
// exactly S(y), and the bound above; above, the states may pass 1 a little). c(y) is y held to
// the saturation's knee, +-1.25, where S reaches +-1: the state keeps its share of the
// reduction only up to the knee, so it never leaves [-1.25, 1.25] and stays flat beyond it, as
// S does. Keeping a share of all of y - S(y) left the first integrators unbounded, and a strong
// resonance grew through them to infinity (at 96 kHz the high-pass up to a damping of 0.4, at
// 192 kHz every mode up to 0.6).
//
// The feedback comes one sub-step late, and a sub-step's length depends on the rate: the loop's
// phase at the resonance, and with it the resonance's level, would move with the rate. Above
// 44.1 kHz the feedback lags rate / 44100 sub-steps, what one sub-step lasts at 44.1 kHz: SVF
// B's band-pass that many sub-steps back, read between its last kHistory values (linear
// interpolation).
//
// Each (mode, slope) pair is its own function (template arguments), chosen once per block by
// the caller: no branch on mode, slope, N or approx inside a step. The plain or the compensated
// step is chosen once per sample by processSample, or once per block by a caller that runs
// processSampleWith (a branch at every step kept a block loop's state in memory: about 12
// instructions more per step at 44.1 kHz).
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

    // The largest normalised cutoff of one sub-step at a damping at 44.1 kHz and below (see
    // above): kMaxSubStepCutoff from k = 1 on, 0.34 + 0.15 k below (a NaN damping gives
    // kMaxSubStepCutoff).
    [[gnu::always_inline]] static Sample maxSubStepCutoff(Sample damping) noexcept {
        const Sample top = Sample(0.34) + Sample(0.15) * damping;
        return top < kMaxSubStepCutoff ? top : kMaxSubStepCutoff;
    }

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

    // y held to +-1.25, the knee of saturateState (a NaN gives 1.25).
    [[gnu::always_inline]] static Sample limitToKnee(Sample y) noexcept {
        const Sample upper = y < Sample(1.25) ? y : Sample(1.25);
        return upper > Sample(-1.25) ? upper : Sample(-1.25);
    }

    // The most sub-steps the feedback can lag (at eight times 44.1 kHz).
    static constexpr int kHistory = 8;
    // Sets `keep`, the feedback's lag and the cutoff limit's scale for a host rate: above 44.1 kHz
    // 1 - 44100 / rate, rate / 44100 sub-steps (at most kHistory) and 44100 / rate, else 0, 1
    // (the plain step) and 1. Coefficients set before keep their limit: the owner calls this
    // first.
    void setRateCompensation(Sample rate) noexcept {
        compensated = rate > Sample(44100);
        if (!compensated) {
            cutoffLimitScale = Sample(1);
            keep = Sample(0);
            lateSteps = 1;
            lateFraction = Sample(0);
            return;
        }
        cutoffLimitScale = Sample(44100) / rate;
        keep = Sample(1) - cutoffLimitScale;
        Sample steps = rate / Sample(44100);
        steps = steps < Sample(kHistory) ? steps : Sample(kHistory);
        lateSteps = static_cast<int32_t>(steps);
        lateFraction = steps - static_cast<Sample>(lateSteps);
        if (lateSteps == kHistory) {
            lateSteps = kHistory - 1;
            lateFraction = Sample(1);
        }
    }

    [[gnu::always_inline]] void setCoefficients(Sample d, Sample damping) noexcept {
        Sample p = d * (Sample(1) / Sample(N));
        // Written so that a NaN cutoff lands on 0 as well.
        p = p > Sample(0) ? p : Sample(0);
        const Sample top = maxSubStepCutoff(damping) * cutoffLimitScale;
        p = p < top ? p : top;
        Sample s1 = Sample(0), c1 = Sample(1);
        sineCosine(p, s1, c1);
        const Sample s2 = Sample(2) * s1 * c1;
        const Sample n = Sample(1) / (Sample(2) + damping * s2);
        g0 = s2 * n;
        g1 = (Sample(-2) * s1 * s1 - damping * s2) * n;
        g2 = Sample(2) * s1 * s1 * n;
        k = damping;
    }

    // One input sample of a lane through N sub-steps on the sample held.
    template <int mode, bool twelveDb>
    [[gnu::always_inline]] Sample processSample(Sample x, int32_t lane) noexcept {
        return compensated ? processSampleWith<mode, twelveDb, true>(x, lane)
                           : processSampleWith<mode, twelveDb, false>(x, lane);
    }

    // The same with the step the caller chose: the compensated one exactly when `compensated`.
    template <int mode, bool twelveDb, bool compensatedStep>
    [[gnu::always_inline]] Sample processSampleWith(Sample x, int32_t lane) noexcept {
        Sample y = Sample(0);
        for (int i = 0; i < N; ++i)
            y = step<mode, twelveDb, compensatedStep>(x, lane);
        return y;
    }

    // Both lanes at once (the stereo path).
    template <int mode, bool twelveDb>
    [[gnu::always_inline]] void processStereo(Sample left, Sample right, Sample& outLeft, Sample& outRight) noexcept {
        if (compensated)
            processStereoWith<mode, twelveDb, true>(left, right, outLeft, outRight);
        else
            processStereoWith<mode, twelveDb, false>(left, right, outLeft, outRight);
    }

    template <int mode, bool twelveDb, bool compensatedStep>
    [[gnu::always_inline]] void processStereoWith(Sample left, Sample right, Sample& outLeft,
                                                  Sample& outRight) noexcept {
        outLeft = processSampleWith<mode, twelveDb, compensatedStep>(left, 0);
        outRight = processSampleWith<mode, twelveDb, compensatedStep>(right, 1);
    }

    // True when both lanes hold the same state (a NaN state never compares equal).
    bool lanesEqual() const noexcept {
        for (int i = 0; compensated && i < kHistory; ++i)
            if (!(history[0][i] == history[1][i]))
                return false;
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
        for (int i = 0; i < kHistory; ++i)
            history[1][i] = history[0][i];
    }

    // Zeroes the state (integrators, feedback and its history); the coefficients and the rate
    // compensation stay.
    void clear() noexcept {
        for (int lane = 0; lane < 2; ++lane) {
            ic1A[lane] = ic2A[lane] = ic1B[lane] = ic2B[lane] = feedback[lane] = Sample(0);
            for (Sample& h : history[lane])
                h = Sample(0);
        }
    }

    Sample g0 = Sample(0);
    Sample g1 = Sample(0);
    Sample g2 = Sample(0);
    Sample k = Sample(2);
    // The share of the saturation's reduction the first integrators keep (see above).
    Sample keep = Sample(0);
    Sample ic1A[2] = {};
    Sample ic2A[2] = {};
    Sample ic1B[2] = {};
    Sample ic2B[2] = {};
    Sample feedback[2] = {};
    // SVF B's band-pass of the last sub-steps, newest first (used while the feedback lags more
    // than one sub-step), and the lag: whole sub-steps and the fraction of the next.
    Sample history[2][kHistory] = {};
    int32_t lateSteps = 1;
    Sample lateFraction = Sample(0);
    // The factor of the cutoff limit: 44100 / rate above 44.1 kHz, else 1.
    Sample cutoffLimitScale = Sample(1);
    // Whether keep and the lag are in use (a rate above 44.1 kHz).
    bool compensated = false;

private:
    // The plain step, or the one a rate above 44.1 kHz needs (compensatedStep).
    template <int mode, bool twelveDb, bool compensatedStep>
    [[gnu::always_inline]] Sample step(Sample x, int32_t lane) noexcept {
        // SVF A, fed with the input and SVF B's previous band-pass output.
        const Sample v = x + feedback[lane];
        Sample t0 = v - ic2A[lane];
        Sample t1 = g0 * t0 + g1 * ic1A[lane];
        Sample t2 = g2 * t0 + g0 * ic1A[lane];
        const Sample bpA = ic1A[lane] + t1;
        const Sample lpA = ic2A[lane] + t2;
        const Sample hpA = x - k * bpA - lpA;
        const Sample wA = Sample(2) * t1 + ic1A[lane];
        const Sample sA = saturateState(wA);
        ic1A[lane] = compensatedStep ? sA + keep * (limitToKnee(wA) - sA) : sA;
        ic2A[lane] = ic2A[lane] + Sample(2) * t2;

        const Sample u = mode == lowPass ? lpA : mode == highPass ? hpA : bpA;
        t0 = u - ic2B[lane];
        t1 = g0 * t0 + g1 * ic1B[lane];
        t2 = g2 * t0 + g0 * ic1B[lane];
        const Sample bpB = ic1B[lane] + t1;
        const Sample lpB = ic2B[lane] + t2;
        const Sample hpB = u - k * bpB - lpB;
        const Sample wB = Sample(2) * t1 + ic1B[lane];
        const Sample sB = saturateState(wB);
        ic1B[lane] = compensatedStep ? sB + keep * (limitToKnee(wB) - sB) : sB;
        ic2B[lane] = ic2B[lane] + Sample(2) * t2;
        if (!compensatedStep) {
            feedback[lane] = bpB;
        } else {
            Sample* h = history[lane];
            for (int i = kHistory - 1; i > 0; --i)
                h[i] = h[i - 1];
            h[0] = bpB;
            // Used at the next sub-step: lateSteps (+ the fraction) sub-steps after it was made.
            feedback[lane] = h[lateSteps - 1] + (h[lateSteps] - h[lateSteps - 1]) * lateFraction;
        }

        if constexpr (twelveDb)
            return mode == lowPass ? lpA : mode == highPass ? hpA : bpA;
        else
            return mode == lowPass ? lpB : mode == highPass ? hpB : bpB;
    }
};

} // namespace Halvern::Dsp
