#pragma once
// Halvern::Dsp::NaiveSawOscillator and Halvern::Dsp::ExtendedLfo: the small control-rate LFO
// of the engine's modulators.
//
// The phase runs from -1 to 1 (one cycle is 2.0 phase units) by `increment x rateFactor` per
// call of `next`, which answers the shape at the phase *before* the step. The owner sets the
// increment, shape and curve; the kernel knows nothing of rates or parameters.
//
// Shapes: 0 "Ramp Down", 1 "Ramp Up", 2 "Triangle", 3 "Sine" (parabolic), 4 "Square", 5 "RND1"
// (sample and hold of two values per cycle), 6 "RND2" (a straight line between consecutive
// random values, joined across wraps); any other number gives 0. A phase warp
// (2^(q curve) - 1) / (2^curve - 1) on q = (p + 1) / 2, computed in double precision, bends
// the cycle while keeping its ends at -1 and 1.
//
// The random values move on only at a wrap and are drawn from the generator the owner passes
// to `next` (anything with `float unipolar()`): RND1 draws two fresh values, every other shape
// moves the newer value to the older slot and draws one.
//
// Threading: a plain value owned and used by one thread.

#include <cmath>
#include <cstdint>

namespace Halvern::Dsp {

template <typename T>
class NaiveSawOscillator {
public:
    virtual ~NaiveSawOscillator() = default;

    T increment = T(0);
    T phase = T(0);
    T rateFactor = T(1);
};

template <typename T>
class ExtendedLfo : public NaiveSawOscillator<T> {
public:
    enum Shape : int32_t { RampDown = 0, RampUp = 1, Triangle = 2, Sine = 3, Square = 4, Rnd1 = 5, Rnd2 = 6 };
    static constexpr int32_t kNumShapes = 7;

    ~ExtendedLfo() override = default;

    int32_t shape = RampUp;
    // random[0] is the newer value, random[1] the older one.
    T random[2] = {T(0.123), T(0.234)};
    double curve = 0.0;
    double curveScale = 1.0;
    T lastPhase = T(-1);

    // Sets the warp exponent; near-linear curves (|2^c - 1|^2 < 1e-4) give no warp.
    void setCurve(T c) noexcept {
        const T e = std::exp2(c) - T(1);
        if (e * e < T(0.0001)) {
            curve = 0.0;
            curveScale = 1.0;
        } else {
            curve = static_cast<double>(c);
            curveScale = 1.0 / static_cast<double>(e);
        }
    }

    // The warped phase (the identity while curve is 0).
    T warp(T p) const noexcept {
        if (curve == 0.0)
            return p;
        const double q = (static_cast<double>(p) + 1.0) * 0.5;
        const double w = (std::exp2(q * curve) - 1.0) * curveScale;
        return static_cast<T>(w) * T(2) - T(1);
    }

    // The shape's value at phase p; changes nothing.
    T shapeAt(T p) const noexcept {
        p = warp(p);
        switch (shape) {
        case RampDown: return (p + T(1)) * T(-0.5) + T(1);
        case RampUp: return (p + T(1)) * T(0.5);
        case Triangle: return std::fabs(p);
        case Sine: return T(2) * p * (T(1) - std::fabs(p)) + T(0.5);
        case Square: return p < T(0) ? T(0) : T(1);
        case Rnd1: return p < T(0) ? random[1] : random[0];
        case Rnd2: return random[0] + (random[1] - random[0]) * (T(1) - p) * T(0.5);
        default: return T(0);
        }
    }

    // Moves the random values on as at a wrap.
    template <typename Random>
    void advanceRandom(Random& rng) noexcept {
        if (shape == Rnd1)
            random[1] = static_cast<T>(rng.unipolar());
        else
            random[1] = random[0];
        random[0] = static_cast<T>(rng.unipolar());
    }

    // One step: answers the shape at the phase before the step.
    template <typename Random>
    T next(Random& rng) noexcept {
        const T a = this->phase;
        const T b = this->increment * this->rateFactor + a;
        this->phase = b;
        const T value = shapeAt(a);
        if (!(b < T(1))) {
            this->phase = b - T(2);
            advanceRandom(rng);
        }
        lastPhase = a;
        return value;
    }
};

} // namespace Halvern::Dsp
