#pragma once
// Halvern::Dsp::BiquadFilter: one second-order section with a built-in design for seven
// classic response types (low shelf, low-pass, high-pass, band-pass, notch, peak, high shelf)
// or coefficients written by its owner (type 7).
//
// The section has no processing operation of its own: owners run it in transposed direct
// form II per channel (processSample below is that form, for owners that want it):
//   y = b0 x + s1;  s1 = b1 x - a1 y + s2;  s2 = b2 x - a2 y.
// The shelving and peak designs are bilinear-transform designs whose cut of g dB is the exact
// inverse of the boost of g dB (numerator and denominator exchanged).
//
// Threading: a plain value object without allocation or locking; its owner calls it from one
// thread at a time (the audio thread for filters in voices).

#include <cmath>
#include <cstdint>

namespace Halvern::Dsp {

template <typename Sample, typename Coefficient>
class BiquadFilter {
public:
    enum Type : int32_t {
        lowShelf = 0,
        lowPass = 1,
        highPass = 2,
        bandPass = 3,
        notch = 4,
        peak = 5,
        highShelf = 6,
        none = 7,
    };

    BiquadFilter() noexcept = default;
    explicit BiquadFilter(Coefficient rate) noexcept : sampleRate(rate), samplePeriod(Coefficient(1) / rate) {}
    virtual ~BiquadFilter() = default;
    BiquadFilter(const BiquadFilter&) = default;
    BiquadFilter& operator=(const BiquadFilter&) = default;

    // Takes the rate and clears the state; a designed type limits its frequency to
    // 0.499 x rate and is designed again. Type 7 keeps its coefficients.
    virtual void setSampleRate(Coefficient rate) noexcept {
        sampleRate = rate;
        samplePeriod = Coefficient(1) / rate;
        clear();
        if (type != none) {
            const Coefficient top = Coefficient(0.499) * rate;
            frequency = frequency < Coefficient(0) ? Coefficient(0) : frequency;
            frequency = frequency > top ? top : frequency;
            computeCoefficients();
        }
    }

    // The coefficients of the designed type from frequency, q, gainDb and the sample period;
    // nothing for type 7 (or any type above 6).
    void computeCoefficients() noexcept {
        designWith(std::tan(frequency * samplePeriod * Coefficient(3.1415927)));
    }

    // The same design with fastTan in place of the tangent: cheap enough for coefficient
    // changes while playing. Its cutoffs sit lower than asked (3/pi, 0.955 times, at low
    // frequencies, where fastTan(x) is 3x against tan(pi x) = pi x).
    void computeCoefficientsFast() noexcept { designWith(fastTan(frequency * samplePeriod)); }

    // A rational stand-in for tan(pi x) on 0 <= x < 0.5: x (3 - 4x^2) / (1 - pi x^2 (1.5 - x^2)).
    static Coefficient fastTan(Coefficient x) noexcept {
        const Coefficient x2 = x * x;
        return x * (Coefficient(3) - Coefficient(4) * x2) /
               (Coefficient(1) - Coefficient(3.1415927) * x2 * (Coefficient(1.5) - x2));
    }

private:
    // The design of the current type for the prewarped tangent K.
    void designWith(Coefficient K) noexcept {
        if (type < lowShelf || type > highShelf)
            return;
        const Coefficient A = std::exp(std::fabs(gainDb) * Coefficient(0.115129255));
        const Coefficient w = K / q;
        const Coefficient K2 = K * K;
        const Coefficient sqrtA = std::sqrt(A);
        Coefficient n = Coefficient(1) / (Coefficient(1) + w + K2);
        a1 = Coefficient(2) * (K2 - Coefficient(1)) * n;
        a2 = (Coefficient(1) - w + K2) * n;
        const bool boost = gainDb >= Coefficient(0);
        switch (type) {
        case lowPass:
            b0 = K2 * n;
            b1 = Coefficient(2) * K2 * n;
            b2 = K2 * n;
            break;
        case highPass:
            b0 = n;
            b1 = Coefficient(-2) * n;
            b2 = n;
            break;
        case bandPass:
            b0 = w * n;
            b1 = Coefficient(0);
            b2 = -w * n;
            break;
        case notch:
            b0 = (Coefficient(1) + K2) * n;
            b1 = Coefficient(2) * (K2 - Coefficient(1)) * n;
            b2 = (Coefficient(1) + K2) * n;
            break;
        case peak:
            if (boost) {
                b0 = (Coefficient(1) + A * w + K2) * n;
                b1 = Coefficient(2) * (K2 - Coefficient(1)) * n;
                b2 = (Coefficient(1) - A * w + K2) * n;
            } else {
                n = Coefficient(1) / (Coefficient(1) + A * w + K2);
                b0 = (Coefficient(1) + w + K2) * n;
                b1 = Coefficient(2) * (K2 - Coefficient(1)) * n;
                b2 = (Coefficient(1) - w + K2) * n;
                a1 = Coefficient(2) * (K2 - Coefficient(1)) * n;
                a2 = (Coefficient(1) - A * w + K2) * n;
            }
            break;
        case lowShelf:
            if (boost) {
                b0 = (Coefficient(1) + sqrtA * w + A * K2) * n;
                b1 = Coefficient(2) * (A * K2 - Coefficient(1)) * n;
                b2 = (Coefficient(1) - sqrtA * w + A * K2) * n;
            } else {
                n = Coefficient(1) / (Coefficient(1) + sqrtA * w + A * K2);
                b0 = (Coefficient(1) + w + K2) * n;
                b1 = Coefficient(2) * (K2 - Coefficient(1)) * n;
                b2 = (Coefficient(1) - w + K2) * n;
                a1 = Coefficient(2) * (A * K2 - Coefficient(1)) * n;
                a2 = (Coefficient(1) - sqrtA * w + A * K2) * n;
            }
            break;
        case highShelf:
            if (boost) {
                b0 = (A + sqrtA * w + K2) * n;
                b1 = Coefficient(2) * (K2 - A) * n;
                b2 = (A - sqrtA * w + K2) * n;
            } else {
                n = Coefficient(1) / (A + sqrtA * w + K2);
                b0 = (Coefficient(1) + w + K2) * n;
                b1 = Coefficient(2) * (K2 - Coefficient(1)) * n;
                b2 = (Coefficient(1) - w + K2) * n;
                a1 = Coefficient(2) * (K2 - A) * n;
                a2 = (A - sqrtA * w + K2) * n;
            }
            break;
        default:
            break;
        }
    }

public:
    // One sample of `channel` (0 or 1) in transposed direct form II.
    Sample processSample(Sample x, int32_t channel) noexcept {
        Sample* s = state + 2 * channel;
        const Sample y = b0 * x + s[0];
        s[0] = b1 * x - a1 * y + s[1];
        s[1] = b2 * x - a2 * y;
        return y;
    }

    void clear() noexcept {
        for (Sample& s : state)
            s = Sample(0);
    }

    Coefficient sampleRate = Coefficient(44100);
    Coefficient samplePeriod = Coefficient(1) / Coefficient(44100);
    Coefficient b0 = Coefficient(1);
    Coefficient b1 = Coefficient(0);
    Coefficient b2 = Coefficient(0);
    Coefficient a1 = Coefficient(0);
    Coefficient a2 = Coefficient(0);
    Sample state[4] = {};  // channel 0 (s1, s2), channel 1 (s1, s2)
    Coefficient frequency = Coefficient(1000);
    Coefficient q = Coefficient(0.70710678);
    Coefficient gainDb = Coefficient(0);
    // For owners that add it to keep the state out of the denormal range.
    Sample denormalOffset = Sample(1e-24);
    int32_t type = none;
};

} // namespace Halvern::Dsp
