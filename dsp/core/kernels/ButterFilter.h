#pragma once
// Halvern::Dsp::ButterFilter<Sample, Coefficient, N>: N identical resonant second-order
// sections in series, a Butterworth low-pass or high-pass of 12 dB (N = 1) or 24 dB (N = 2)
// per octave with a resonance control.
//
// Coefficients for a normalised cutoff c (cycles per sample), resonance r and high-pass flag:
// c' = c limited to 0.0001 .. 0.49; K = tan(pi c') for the high-pass, cot(pi c') for the
// low-pass, from two sines (exact, or the polynomial `polySin`); damping d from sqrt(2) at
// r = 0 down to 0.05 (N = 1) or 0.2 (N = 2) at r = 1; q = d K; n = 1 / (q + 1 + K^2);
// b0 = b2 = n, b1 = +-2n, a1 = (1 - K^2) b1, a2 = (1 - q + K^2) n. Every section gets the same
// five coefficients; their states are left alone.
//
// Threading: a plain value object without allocation or locking (see BiquadFilter.h).

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/core/kernels/BiquadFilter.h"

namespace Halvern::Dsp {

// x - (1 - x^2/20) x^3 / 6: within 0.0046 of sin x for 0 <= x <= pi/2.
inline float polySin(float x) noexcept {
    const float x2 = x * x;
    return x - (1.0f - x2 / 20.0f) * x2 * x / 6.0f;
}

template <typename Sample, typename Coefficient, int N>
class ButterFilter {
    static_assert(N == 1 || N == 2, "one or two sections");

public:
    static constexpr int kNumSections = N;
    static constexpr Coefficient kDefaultSampleRate = Coefficient(44100);

    ButterFilter() noexcept {
        for (auto& section : sections)
            section = BiquadFilter<Sample, Coefficient>(kDefaultSampleRate);
        // The construction state is the exact design of the flat low-pass at 0.12.
        computeCoefficients(false);
    }

    // Stores the cutoff and resonance and designs with the polynomial sine.
    void setParameters(Coefficient cutoff, Coefficient rez) noexcept {
        normalisedCutoff = cutoff;
        resonance = rez;
        computeCoefficients(true);
    }

    // Every section takes the rate (its state is cleared); the stored cutoff, resonance and
    // high-pass flag are designed again with the polynomial sine.
    void setSampleRate(Coefficient rate) noexcept {
        for (auto& section : sections)
            section.setSampleRate(rate);
        computeCoefficients(true);
    }

    // Designs the sections from the stored values, with `polySin` or the exact sine.
    void computeCoefficients(bool approximate) noexcept {
        const Coefficient c = std::min(Coefficient(0.49), std::max(Coefficient(0.0001), normalisedCutoff));
        const auto x1 = static_cast<float>(3.141592653589793 * static_cast<double>(c));
        const auto x2 = static_cast<float>(3.141592653589793 * (0.5 - static_cast<double>(c)));
        const Coefficient s1 = approximate ? polySin(x1) : std::sin(x1);
        const Coefficient s2 = approximate ? polySin(x2) : std::sin(x2);
        const Coefficient K = highPass ? s1 / s2 : s2 / s1;
        const Coefficient d = damping(resonance);
        const Coefficient q = d * K;
        const Coefficient K2 = K * K;
        const Coefficient n = Coefficient(1) / (q + Coefficient(1) + K2);
        const Coefficient b1 = highPass ? Coefficient(-2) * n : Coefficient(2) * n;
        const auto a1 = static_cast<Coefficient>((1.0 - static_cast<double>(K2)) * static_cast<double>(b1));
        const Coefficient a2 = (Coefficient(1) - q + K2) * n;
        for (auto& section : sections) {
            section.b0 = n;
            section.b1 = b1;
            section.b2 = n;
            section.a1 = a1;
            section.a2 = a2;
        }
    }

    static Coefficient damping(Coefficient r) noexcept {
        if (N == 1)
            return r > Coefficient(1) ? Coefficient(0.049999952)
                                      : Coefficient(1.4142135) - Coefficient(1.3642136) * std::max(Coefficient(0), r);
        return r > Coefficient(1) ? Coefficient(0.20000005)
                                  : Coefficient(1.4142135) - Coefficient(1.2142135) * std::max(Coefficient(0), r);
    }

    // One sample of `channel` (0 or 1) through the sections in order.
    Sample processSample(Sample x, int32_t channel) noexcept {
        for (auto& section : sections)
            x = section.processSample(x, channel);
        return x;
    }

    void clear() noexcept {
        for (auto& section : sections)
            section.clear();
    }

    BiquadFilter<Sample, Coefficient> sections[N];
    Coefficient normalisedCutoff = Coefficient(0.12);
    Coefficient resonance = Coefficient(0);
    bool highPass = false;
};

} // namespace Halvern::Dsp
