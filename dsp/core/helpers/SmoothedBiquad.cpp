/*
 * Turns corner, Q and gain settings into filter coefficients and runs the parts of the section too
 * long for the header. The setters compute coefficients in double and pass them to design, which
 * stores them as the target; the process methods then read the target directly or let the current
 * set move toward it. The filter memory is shared by all families, and the kind flag tells
 * magnitudeAt how to read the target. A design has to come before any reset meant to adopt it, as
 * reset copies target to current.
 */
#include "dsp/core/helpers/SmoothedBiquad.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSmoothedBiquadPi = 3.141592653589793;

// cosW and alpha are the two terms that the second-order designs share. 1 kHz at 48 kHz with Q
// 0.707 gives w0 = 0.1309, cosW = 0.9914 and alpha = 0.0923.
struct Angle {
    double cosW;
    double alpha;
};

// The corner is held at kLargestCornerShare of the rate: at half the rate the poles reach the unit
// circle, past it the cookbook's alpha turns negative and they leave it.
Angle angleFor(float frequency, float Q, float sampleRate) noexcept {
    // A 20 kHz corner at a 32 kHz rate becomes 0.49 × 32000 = 15680 Hz. Q and the rate are
    // divisors below and must be above 0.
    const double corner =
        std::min(static_cast<double>(frequency), static_cast<double>(kLargestCornerShare * sampleRate));
    const double w0 = kTwoPi * corner / static_cast<double>(sampleRate);
    return {std::cos(w0), std::sin(w0) / (2.0 * static_cast<double>(Q))};
}

SmoothedBiquad::Coefficients normalised(double b0, double b1, double b2, double a0, double a1, double a2,
                                        float gain) noexcept {
    // Dividing by a0 makes the leading denominator term 1, which secondOrder assumes. The gain
    // goes into the b terms only, so it scales the output without moving the poles.
    const double g = static_cast<double>(gain) / a0;
    return {static_cast<float>(b0 * g), static_cast<float>(b1 * g), static_cast<float>(b2 * g),
            static_cast<float>(a1 / a0), static_cast<float>(a2 / a0)};
}

} // namespace

void SmoothedBiquad::design(bool reset, const Coefficients& coefficients, float sampleRate) noexcept {
    // The target must be stored before the reset below, which copies it into current.
    target = coefficients;
    // Every design passes through here, so a section that was a one-pole is described as a biquad
    // again.
    kind = Kind::Biquad;
    smoothing = onePoleCoefficient(10.0f / sampleRate);
    if (reset)
        this->reset();
}

// At the corner the response is alpha·A over alpha/A, which is A² times gain: A = 1.4125 gives
// about 2, or +6 dB. With A = 1 numerator and denominator match and only the gain remains. A must
// not be 0.
void SmoothedBiquad::setPeak(bool reset, float frequency, float A, float Q, float gain, float sampleRate) noexcept {
    const Angle a = angleFor(frequency, Q, sampleRate);
    const double amp = static_cast<double>(A);
    design(reset,
           normalised(1.0 + a.alpha * amp, -2.0 * a.cosW, 1.0 - a.alpha * amp, 1.0 + a.alpha / amp, -2.0 * a.cosW,
                      1.0 - a.alpha / amp, gain),
           sampleRate);
}

void SmoothedBiquad::setLowPass(bool reset, float frequency, float Q, float gain, float sampleRate) noexcept {
    const Angle a = angleFor(frequency, Q, sampleRate);
    // The b terms add up to 2(1 − cosW), as do the a terms, so the response at 0 Hz is exactly the
    // gain; at half the rate they cancel to 0.
    const double b = 1.0 - a.cosW;
    design(reset, normalised(b / 2.0, b, b / 2.0, 1.0 + a.alpha, -2.0 * a.cosW, 1.0 - a.alpha, gain), sampleRate);
}

void SmoothedBiquad::setHighPass(bool reset, float frequency, float Q, float gain, float sampleRate) noexcept {
    const Angle a = angleFor(frequency, Q, sampleRate);
    // Mirror image of the low-pass: the b terms cancel at 0 Hz, and the response at half the rate
    // is the gain.
    const double b = 1.0 + a.cosW;
    design(reset, normalised(b / 2.0, -b, b / 2.0, 1.0 + a.alpha, -2.0 * a.cosW, 1.0 - a.alpha, gain), sampleRate);
}

void SmoothedBiquad::setBandPass(bool reset, float frequency, float Q, float gain, float sampleRate) noexcept {
    const Angle a = angleFor(frequency, Q, sampleRate);
    design(reset, normalised(a.alpha, 0.0, -a.alpha, 1.0 + a.alpha, -2.0 * a.cosW, 1.0 - a.alpha, gain), sampleRate);
}

// The response is A² times gain at 0 Hz and falls to the plain gain at half the rate. A must be
// positive because of the square root and the normalisation.
void SmoothedBiquad::setLowShelf(bool reset, float frequency, float A, float Q, float gain, float sampleRate) noexcept {
    const Angle a = angleFor(frequency, Q, sampleRate);
    const double amp = static_cast<double>(A);
    const double s = 2.0 * std::sqrt(amp) * a.alpha;
    const double c = a.cosW;
    design(reset,
           normalised(amp * ((amp + 1.0) - (amp - 1.0) * c + s), 2.0 * amp * ((amp - 1.0) - (amp + 1.0) * c),
                      amp * ((amp + 1.0) - (amp - 1.0) * c - s), (amp + 1.0) + (amp - 1.0) * c + s,
                      -2.0 * ((amp - 1.0) + (amp + 1.0) * c), (amp + 1.0) + (amp - 1.0) * c - s, gain),
           sampleRate);
}

// The low shelf with the sign of cosW turned round, so A² applies at half the rate and the plain
// gain at 0 Hz.
void SmoothedBiquad::setHighShelf(bool reset, float frequency, float A, float Q, float gain, float sampleRate) noexcept {
    const Angle a = angleFor(frequency, Q, sampleRate);
    const double amp = static_cast<double>(A);
    const double s = 2.0 * std::sqrt(amp) * a.alpha;
    const double c = a.cosW;
    design(reset,
           normalised(amp * ((amp + 1.0) + (amp - 1.0) * c + s), -2.0 * amp * ((amp - 1.0) + (amp + 1.0) * c),
                      amp * ((amp + 1.0) + (amp - 1.0) * c - s), (amp + 1.0) - (amp - 1.0) * c + s,
                      2.0 * ((amp - 1.0) - (amp + 1.0) * c), (amp + 1.0) - (amp - 1.0) * c - s, gain),
           sampleRate);
}

void SmoothedBiquad::setFirstOrder(bool reset, float frequency, float sampleRate, bool high) noexcept {
    // At or past half the rate the pole leaves the unit circle (a 20 kHz high cut at 32 kHz rang
    // up to 1e36): the corner stays just below it, where the section passes nearly everything.
    const double corner =
        std::min(static_cast<double>(frequency), static_cast<double>(kLargestCornerShare * sampleRate));
    const double w = kSmoothedBiquadPi * corner / static_cast<double>(sampleRate);
    // Equals (tan w − 1) / (tan w + 1) without evaluating the tangent, which grows without bound
    // near half the rate. A corner at a quarter of the rate gives w = π/4 and d = 0, so the
    // low-pass is 0.5 + 0.5 z^-1.
    const double d = -std::sin(kSmoothedBiquadPi / 4.0 - w) / std::sin(kSmoothedBiquadPi / 4.0 + w);
    // Scales the passband to 1: at 0 Hz for the low-pass, at half the rate for the high-pass.
    const float b = static_cast<float>((high ? 1.0 - d : 1.0 + d) / 2.0);
    design(reset, {b, high ? -b : b, 0.0f, static_cast<float>(d), 0.0f}, sampleRate);
}

void SmoothedBiquad::setFirstOrderLowPass(bool reset, float frequency, float sampleRate) noexcept {
    setFirstOrder(reset, frequency, sampleRate, false);
}

void SmoothedBiquad::setFirstOrderHighPass(bool reset, float frequency, float sampleRate) noexcept {
    setFirstOrder(reset, frequency, sampleRate, true);
}

void SmoothedBiquad::setOnePole(bool reset, float frequency, float sampleRate, bool high) noexcept {
    // Starting from the present target leaves the other four coefficients as they were; onePole
    // reads slot 1 alone.
    Coefficients c = target;
    // onePoleCoefficient holds the frequency at half the rate: past about 0.7 of the rate its
    // coefficient would pass 2 (unstable; a 20 kHz low-pass at 22.05 kHz).
    c[1] = onePoleCoefficient(frequency / sampleRate);
    // The output mode is not smoothed: a change between low- and high-pass applies from the next
    // sample, while the coefficient can still glide.
    highPass = high;
    design(reset, c, sampleRate);
    // Must follow design, which has just set the kind to Biquad.
    kind = Kind::OnePole;
}

void SmoothedBiquad::setOnePoleLowPass(bool reset, float frequency, float sampleRate) noexcept {
    setOnePole(reset, frequency, sampleRate, false);
}

void SmoothedBiquad::setOnePoleHighPass(bool reset, float frequency, float sampleRate) noexcept {
    setOnePole(reset, frequency, sampleRate, true);
}

void SmoothedBiquad::setPeakCrossfaded(bool reset, float frequency, float A, float Q, float gain,
                                       float sampleRate) noexcept {
    setPeak(reset, frequency, A, Q, gain, sampleRate);
    if (reset) {
        mix = 1.0f;
        mixStep = 0.0f;
    } else if (mix == 1.0f) {
        mixStep = -mixStepSize;
    }
}

void SmoothedBiquad::setSampleRate(float sampleRate) noexcept {
    // A factor of 1 makes one smoothing step land on the target. The targets themselves are not
    // recomputed, so filters designed for another rate have to be designed again.
    smoothing = sampleRate > 0.0f ? onePoleCoefficient(10.0f / sampleRate) : 1.0f;
    reset();
}

void SmoothedBiquad::setSmoothingRate(float sampleRate) noexcept {
    // The rate must be above 0 here. The next design call replaces this factor with the one for
    // its own rate.
    smoothing = onePoleCoefficient(10.0f / sampleRate);
}

// The crossfade position and its step are left alone.
void SmoothedBiquad::reset() noexcept {
    memory.fill(0.0f);
    current = target;
}

void SmoothedBiquad::copyFrom(const SmoothedBiquad& other, bool reset) noexcept {
    // The family and the one-pole's output mode travel with the targets they describe.
    target = other.target;
    kind = other.kind;
    highPass = other.highPass;
    smoothing = other.smoothing;
    if (reset)
        this->reset();
}

void SmoothedBiquad::blendTowardUnity(float a) noexcept {
    // At a = 1 the section becomes (1 + z^-1) / (1 + z^-1), which is unity. Targets 0.5, 0.5 and 0
    // with a = 0.5 become 0.75, 0.75 and 0.5, keeping the response at 0 Hz at 1. The targets are
    // changed in place, so repeated calls add up.
    for (const int i : {0, 1, 3})
        target[static_cast<size_t>(i)] = target[static_cast<size_t>(i)] * (1.0f - a) + a;
}

float SmoothedBiquad::processSampleCrossfaded(float x) noexcept {
    // With a step size of 0.25 the mix runs 0.75, 0.5, 0.25, 0, takes the new coefficients there,
    // and climbs back to 1 in four more samples.
    mix += mixStep;
    if (mix <= 0.0f) {
        // The switch happens while the output is dry.
        mix = 0.0f;
        mixStep = mixStepSize;
        current = target;
    } else if (mix > 1.0f) {
        mix = 1.0f;
        mixStep = 0.0f;
    }
    // The filter runs even while the output is dry, so its memory already follows the signal when
    // the mix rises again.
    const float y = secondOrder(current, memory[0], memory[1], x);
    return (1.0f - mix) * x + mix * y;
}

float SmoothedBiquad::magnitudeAt(float f) const noexcept {
    const double w = kTwoPi * static_cast<double>(f);
    return magnitudeAt(static_cast<float>(std::cos(w)), static_cast<float>(std::sin(w)));
}

float SmoothedBiquad::magnitudeAt(float cosW, float sinW) const noexcept {
    // z^-1 = cos w − j sin w, z^-2 = cos 2w − j sin 2w.
    const double c1 = static_cast<double>(cosW);
    const double s1 = static_cast<double>(sinW);
    // The double-angle formulas give the second-delay terms without further trigonometric calls.
    const double c2 = c1 * c1 - s1 * s1;
    const double s2 = 2.0 * s1 * c1;
    double b0 = target[0], b1 = target[1], b2 = target[2], a1 = target[3], a2 = target[4];
    if (kind == Kind::OnePole) {
        // s += (x − s)·c: c / (1 − (1 − c) z^-1); the high-pass is 1 minus that.
        const double c = target[1];
        b0 = highPass ? 1.0 - c : c;
        b1 = highPass ? c - 1.0 : 0.0;
        b2 = 0.0;
        a1 = c - 1.0;
        a2 = 0.0;
    }
    const double numRe = b0 + b1 * c1 + b2 * c2;
    const double numIm = -(b1 * s1 + b2 * s2);
    const double denRe = 1.0 + a1 * c1 + a2 * c2;
    const double denIm = -(a1 * s1 + a2 * s2);
    // A linear magnitude, not decibels. The quarter-rate first-order low-pass at f = 0.25 gives
    // 0.5 − 0.5j over 1, hence 0.707.
    return static_cast<float>(std::sqrt((numRe * numRe + numIm * numIm) / (denRe * denRe + denIm * denIm)));
}

} // namespace Vantor::Q6Z
