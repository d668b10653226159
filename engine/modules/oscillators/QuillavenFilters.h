#pragma once
// The Quillaven voice's two filters as inline recursions on states of their own: the
// state-variable filter (Garrow::VASVFilter's arithmetic, with its tanh saturation) and the
// ladder's analog-matched second stage (Garrow::VAMoogFilter's). The Garrow objects keep the
// settings and compute the coefficients at each block start (only when cutoff or q move); these
// run the samples, inlined into the render loop instead of one call per sample and stage:
// - the state-variable filter computes the high-, band- and low-pass outputs only (the voice
//   reads no other);
// - the ladder runs its four main stages (they carry the feedback) and the first two
//   analog-matched ones (the voice reads the second's output; the last two feed nothing);
// - saturate() is tanh within 1e-14 of the library's (one exp and one division in place of the
//   library's slower expm1 path: the saturation stands twice in the filter's feedback loop,
//   whose latency bounds the voice's speed).
// The outputs are those of the Garrow filters, sample for sample, but for saturate()'s last
// bits. The steps are templates over the value type: a double for one note, DoubleLanes for up
// to four notes side by side (QuillavenGroupLanes.h), the same operations in the same order, so
// every lane computes bit for bit what its note computes alone (SSE and AVX lane arithmetic is
// IEEE arithmetic; no contraction into fused multiply-adds on this target).
//
// Threading: plain values owned by one voice (audio thread).

#include <cmath>
#include <cstdint>

#include "dsp/core/va_filters/GarrowVAMoogFilter.h"
#include "dsp/core/va_filters/GarrowVASVFilter.h"

namespace Dvk::Osc::Quillaven {

// tanh(x): below |x| 1/16 its odd series to x^9, above it 1 - 2 / (exp(2 |x|) + 1) with x's
// sign, and +-1 from |x| 20 (where tanh rounds to 1 in double).
inline double saturate(double x) noexcept {
    const double a = std::fabs(x);
    if (a < 0.0625) {
        const double x2 = x * x;
        return x + x * x2 * (-1.0 / 3.0 + x2 * (2.0 / 15.0 + x2 * (-17.0 / 315.0 + x2 * (62.0 / 2835.0))));
    }
    const double y = a >= 20.0 ? 1.0 : 1.0 - 2.0 / (std::exp(2.0 * a) + 1.0); // NaN stays NaN
    return std::copysign(y, x);
}

// Four doubles, one note a lane. (Taken and given by reference: a 32-byte vector passed by
// value would have an ABI of its own without AVX.)
typedef double DoubleLanes __attribute__((vector_size(32)));

// saturate() in place, on one note's value or on every lane. The lanes take saturate()'s steps
// side by side: the series and the quotient 1 - 2 / (e + 1) for every lane, the library's exp
// (one call per lane) only for the lanes that need it (|x| from 1/16 below 20, or NaN), then
// each lane picks its branch's value and x's sign, as the one-note function does.
[[gnu::always_inline]] inline void saturateInPlace(double& x) noexcept {
    x = saturate(x);
}
[[gnu::always_inline]] inline void saturateInPlace(DoubleLanes& x) noexcept {
    // (Plain expressions on bit views: a helper taking or giving a 32-byte vector by value would
    // have an ABI of its own without AVX.)
    typedef int64_t Bits __attribute__((vector_size(32)));
    constexpr Bits kSign{INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN};
    constexpr DoubleLanes kOne{1.0, 1.0, 1.0, 1.0};
    const Bits sign = reinterpret_cast<Bits>(x) & kSign;
    const DoubleLanes a = reinterpret_cast<DoubleLanes>(reinterpret_cast<Bits>(x) & ~kSign);
    const Bits small = a < 0.0625;
    const Bits large = a >= 20.0;
    const Bits noExp = small | large;
    // The held ends (+-1), or the quotient where some lane needs the exp; x's sign.
    Bits outer = reinterpret_cast<Bits>(kOne) | sign;
    if ((noExp[0] & noExp[1] & noExp[2] & noExp[3]) == 0) {
        DoubleLanes e = a; // the lanes without the exp keep any value
        for (int k = 0; k < 4; ++k)
            if (noExp[k] == 0)
                e[k] = std::exp(2.0 * a[k]);
        const DoubleLanes y = 1.0 - 2.0 / (e + 1.0);
        outer = ((large & reinterpret_cast<Bits>(kOne)) | (~large & reinterpret_cast<Bits>(y))) | sign;
    }
    if ((small[0] | small[1] | small[2] | small[3]) == 0) {
        x = reinterpret_cast<DoubleLanes>(outer);
        return;
    }
    const DoubleLanes x2 = x * x;
    const DoubleLanes series =
        x + x * x2 * (-1.0 / 3.0 + x2 * (2.0 / 15.0 + x2 * (-17.0 / 315.0 + x2 * (62.0 / 2835.0))));
    x = reinterpret_cast<DoubleLanes>((small & reinterpret_cast<Bits>(series)) | (~small & outer));
}

// The state-variable filter's step on input `in`: its high-, band- and low-pass outputs, the
// band- and low-pass saturated when `nonlinear`.
template <typename V>
[[gnu::always_inline]] inline void stateVariableStep(const V& g, const V& rho, const V& alpha0, bool nonlinear, V& s1,
                                                     V& s2, const V& in, V& highPass, V& bandPass,
                                                     V& lowPass) noexcept {
    const V hp = alpha0 * (in - rho * s1 - s2);
    const V i1 = g * hp;
    V bp = s1 + i1;
    if (nonlinear)
        saturateInPlace(bp);
    const V i2 = g * bp;
    V lp = s2 + i2;
    if (nonlinear)
        saturateInPlace(lp);
    s1 = i1 + bp;
    s2 = i2 + lp;
    highPass = hp;
    bandPass = bp;
    lowPass = lp;
}

// The ladder's step on input `in`: its four main stages (they carry the feedback) and the first
// two analog-matched ones; `out` is the second's output.
template <typename V>
[[gnu::always_inline]] inline void ladderStep(const V& G, const V& K, const V& alpha0, const V& inputGain,
                                              const V (&beta)[4], V (&s)[6], const V& in, V& out) noexcept {
    V sigma{};
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) sigma += beta[i] * s[i];
    const V u = alpha0 * (inputGain * in - K * sigma);
    V x = u;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const V v = (x - s[i]) * G;
        const V lp = s[i] + v;
        s[i] = lp + v;
        x = lp;
    }
    x = u;
#pragma GCC unroll 2
    for (int i = 4; i < 6; ++i) {
        const V v = (x - s[i]) * G;
        const V lp = s[i] + v;
        const V hp = x - lp;
        s[i] = lp + v;
        x = lp + G * hp;
    }
    out = x;
}

struct StateVariableLanes;
struct LadderLanes;

struct SvfOutputs {
    double highPass, bandPass, lowPass;
};

class StateVariableRun {
public:
    // The coefficients `filter` holds now (after its setParameters).
    void take(const Garrow::VASVFilter& filter, bool saturating) noexcept {
        g = filter.getG();
        rho = filter.getRho();
        alpha0 = filter.getAlpha0();
        nonlinear = saturating;
    }
    void clear() noexcept { s1 = s2 = 0.0; }

    SvfOutputs process(double in) noexcept {
        SvfOutputs out;
        stateVariableStep(g, rho, alpha0, nonlinear, s1, s2, in, out.highPass, out.bandPass, out.lowPass);
        return out;
    }

private:
    friend struct StateVariableLanes; // several notes side by side (QuillavenGroupLanes.h)

    double g = 0.0, rho = 1.0, alpha0 = 1.0;
    bool nonlinear = false;
    double s1 = 0.0, s2 = 0.0;
};

class LadderRun {
public:
    // The coefficients `filter` holds now (after its setParameters).
    void take(const Garrow::VAMoogFilter& filter) noexcept {
        const Garrow::VAMoogFilter::Coefficients c = filter.getCoefficients();
        G = c.G;
        K = c.K;
        alpha0 = c.alpha0;
        inputGain = 1.0 + c.gainCompensation * c.K;
        beta[0] = c.g3Ratio;
        beta[1] = c.g2Ratio;
        beta[2] = c.g1Ratio;
        beta[3] = c.g0Ratio;
    }
    void clear() noexcept {
        for (double& v : s) v = 0.0;
    }

    // The analog-matched chain's second output.
    double process(double in) noexcept {
        double out;
        ladderStep(G, K, alpha0, inputGain, beta, s, in, out);
        return out;
    }

private:
    friend struct LadderLanes; // several notes side by side (QuillavenGroupLanes.h)

    double G = 0.0, K = 0.0, alpha0 = 1.0, inputGain = 1.0;
    double beta[4] = {1.0, 1.0, 1.0, 1.0};
    double s[6] = {};
};

} // namespace Dvk::Osc::Quillaven
