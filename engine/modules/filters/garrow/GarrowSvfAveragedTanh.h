#pragma once
// Dvk::Filter::GarrowSvfAveragedTanh: the state-variable filter's tanh saturator as the mean of
// tanh over the span its integrator's output covers in one sample, on four lanes.
//
// A trapezoidal integrator's output at a sample is v = s + i: its state s is the output half a
// sample before, v + i the output half a sample after (i the integrator's input times g). A
// saturator that reads tanh(v) at the sample alone generates the harmonics of a loud resonance
// up to any frequency, and at 44.1 or 48 kHz those past the Nyquist frequency fold back into
// the band (Velvet Pluck's C8 folded at -54 dB against a 192 kHz render; -61 dB with the mean).
// The mean of tanh over [v - i, v + i] is tanh along that path smoothed by a one-sample box, the
// first-order antiderivative form centred on the sample: the products past the Nyquist
// frequency come out 5 to 15 dB weaker (the box's response from 25 to 37 kHz at 44.1 kHz),
// those in the band nearly as they were, and a slow or small signal reads tanh(v) (the linear
// part of the saturator passes as v itself: no delay enters the feedback loop and the
// resonance stays where it is).
//
// The mean is (log cosh(v + i) - log cosh(v - i)) / 2i, and the difference of the two log cosh
// is 2 atanh(tanh v tanh i) exactly: computed that way it suffers no cancellation as i shrinks,
// so the only fallback is tanh(v) itself for |i| under 2^-60 (where the quotient would divide
// underflowed values; there the two agree to the float's precision). atanh of |z| < 1 is its odd
// series to s^9 below (sqrt 2 - 1) / (sqrt 2 + 1) (within 1e-9 relative), else
// 0.5 ln((1 + |z|) / (1 - |z|)): the ratio's exponent times ln 2 / 2 plus the same series of
// its mantissa's (m - 1) / (m + 1). The mean is within 1e-6 of the integral
// relative to its value for spans up to 1, within 1e-5 for |v| <= 4 and spans up to 3; further
// out, where tanh's floats near +-1 hold few digits of 1 - tanh and atanh magnifies what is
// lost, it drifts toward +-1 (by 0.1 at v = i = 10; only inputs many times full scale reach
// there). |z| is held under 1 and the mean to [-1, 1].
//
// Every lane computes alone (selections, never blends), so the one-note kernel's two channels
// and the grouped voices' lanes give the same bits for the same values (the one-note kernel may
// skip the logarithm when no lane needs it: the selection would have dropped it).
//
// Threading: pure functions.

#include <cstdint>
#include <cstring>

#include "dsp/core/kernels/VSimd.h"

namespace Dvk::Filter {

struct GarrowSvfAveragedTanh {
    using Lanes = Halvern::Dsp::VSimd<float, 4>;
    typedef uint32_t Bits __attribute__((vector_size(16)));

    // atanh(s) of each lane, |s| <= 0.172: the odd series to s^9 (pairs of terms, Estrin's scheme).
    [[gnu::always_inline]] static Lanes atanhSeries(Lanes s) noexcept {
        const Lanes s2 = s * s;
        const Lanes s4 = s2 * s2;
        const Lanes tail = (Lanes(1.0f / 3.0f) + Lanes(0.2f) * s2) + s4 * (Lanes(1.0f / 7.0f) + Lanes(1.0f / 9.0f) * s2);
        return s + (s * s2) * tail;
    }

    // atanh of each lane of `z`, every lane in [0, 1): the series itself below
    // (sqrt 2 - 1) / (sqrt 2 + 1) (a small |z| keeps its precision), else half the logarithm of
    // r = (1 + z) / (1 - z): r's exponent times ln 2 / 2 plus the series of (m - 1) / (m + 1) of
    // its mantissa m in [1/sqrt 2, sqrt 2).
    // `Branch`: every lane small skips the logarithm (the same bits: 0 + a positive series is
    // the series), for one recursion that waits on it; lanes of several notes compute both.
    template <bool Branch = false>
    [[gnu::always_inline]] static Lanes atanhOfMagnitude(Lanes z) noexcept {
        using Halvern::Dsp::selectLess;
        if constexpr (Branch) {
            const float k = 0.17157288f;
            if (z[0] < k && z[1] < k && z[2] < k && z[3] < k)
                return atanhSeries(z);
        }
        const Lanes ratio = (Lanes(1.0f) + z) / (Lanes(1.0f) - z);
        Bits bits;
        std::memcpy(&bits, &ratio.v, sizeof bits);
        const Bits exponentBits = (bits >> 23u) - 127u;
        const Bits mantissaBits = (bits & 0x007fffffu) | 0x3f800000u;
        Lanes mantissa;
        std::memcpy(&mantissa.v, &mantissaBits, sizeof mantissaBits);
        Lanes exponent = Lanes::fromNative(__builtin_convertvector(exponentBits, Lanes::Native));
        const Lanes high = selectLess(mantissa, Lanes(1.4142135f), Lanes(0.0f), Lanes(1.0f));
        mantissa = mantissa * (Lanes(1.0f) - Lanes(0.5f) * high);
        exponent = exponent + high;
        const Lanes reduced = (mantissa - Lanes(1.0f)) / (mantissa + Lanes(1.0f));
        const Lanes small = selectLess(z, Lanes(0.17157288f), Lanes(1.0f), Lanes(0.0f));
        const Lanes s = selectLess(Lanes(0.5f), small, z, reduced);
        return (exponent * (Lanes(1.0f) - small)) * Lanes(0.34657359f) + atanhSeries(s);
    }

    // tanh of each lane: a rational minimax approximation, odd degree 13 over even degree 6 in the
    // input held to +-7.9053 (where it reaches 1), within 4e-7 of tanh relative to its value
    // everywhere (small inputs included: tanh(i) of a small step keeps its precision) and never
    // past +-1: a dozen multiplications and a division, no branch.
    [[gnu::always_inline]] static Lanes tanhOf(Lanes x) noexcept {
        using namespace Halvern::Dsp;
        const Lanes c = vmin(Lanes(7.9053111f), vmax(Lanes(-7.9053111f), x));
        // Both polynomials in pairs of terms (Estrin's scheme): the filter's recursion waits on
        // this, and pairs shorten the chain of dependent operations.
        const Lanes c2 = c * c;
        const Lanes c4 = c2 * c2;
        const Lanes c8 = c4 * c4;
        const Lanes p01 = Lanes(4.89352455891786e-03f) + Lanes(6.37261928875436e-04f) * c2;
        const Lanes p23 = Lanes(1.48572235717979e-05f) + Lanes(5.12229709037114e-08f) * c2;
        const Lanes p45 = Lanes(-8.60467152213735e-11f) + Lanes(2.00018790482477e-13f) * c2;
        const Lanes p = (p01 + c4 * p23) + c8 * (p45 + c4 * Lanes(-2.76076847742355e-16f));
        const Lanes q01 = Lanes(4.89352518554385e-03f) + Lanes(2.26843463243900e-03f) * c2;
        const Lanes q23 = Lanes(1.18534705686654e-04f) + Lanes(1.19825839466702e-06f) * c2;
        const Lanes q = q01 + c4 * q23;
        return (c * p) / q;
    }

    // The mean of tanh over [v - i, v + i] for each lane, given tanhV = tanh(v) and
    // tanhI = tanh(i).
    template <bool Branch = false>
    [[gnu::always_inline]] static Lanes mean(Lanes i, Lanes tanhV, Lanes tanhI) noexcept {
        using namespace Halvern::Dsp;
        const Lanes z = tanhV * tanhI;
        const Lanes magnitude = vmin(vabs(z), Lanes(0.99999994f));
        const Lanes a = atanhOfMagnitude<Branch>(magnitude);
        const Lanes signedA = selectLess(z, Lanes(0.0f), -a, a);
        const Lanes tiny = Lanes(8.6736174e-19f);
        // 1 / i does not wait on the tanh: a multiplication is left on the recursion's path.
        const Lanes perStep = Lanes(1.0f) / selectLess(vabs(i), tiny, Lanes(1.0f), i);
        const Lanes averaged = vmin(Lanes(1.0f), vmax(Lanes(-1.0f), signedA * perStep));
        return selectLess(vabs(i), tiny, tanhV, averaged);
    }

    // The mean of tanh over [v - i, v + i] for each lane.
    [[gnu::always_inline]] static Lanes mean(Lanes v, Lanes i) noexcept { return mean(i, tanhOf(v), tanhOf(i)); }
};

} // namespace Dvk::Filter
