#pragma once
// Halvern::Dsp oversampling stages: run a per-sample operation at 2, 4 or 8 times the rate of
// the stream that feeds the stage, so that the harmonics a nonlinear operation creates are
// filtered before they fold back into the audio band.
//
// Each doubling raises the rate by linear interpolation (the midpoint between the previous and
// the current input), runs its inner work on the midpoint and then on the input (time order)
// and brings the rate back down through `Decimator5`, a fixed 11-tap half-band filter in
// polyphase form. Stages nest at compile time:
//   Oversample2X<T>                                     2x, 2 calls, delay 3 samples
//   OversampleCombiner<Oversample2X<T>, T>              4x, 4 calls, delay 4.5 (Oversample4X)
//   OversampleCombiner<Oversample4X<T>, T>              8x, 8 calls, delay 5.25 (Oversample8X)
//   OversampleNone<T>                                   1x, 1 call, no delay
// The delay (of a linear operation) is reported to no one; the owner mixes with it as it is.
//
// T is a float (one channel) or VSimd<float, 2> (left and right in lock-step); every step is
// the same expression for both, so a lane of the pair computes bit for bit what the float form
// computes for that channel. The operation is any callable T -> T; it may keep state of its own
// (a sample-and-hold does) and is called once per sub-sample, always in time order, even when
// its result ignores its input.
//
// The stages hold fixed state (five decimator registers and the previous input per level), no
// pointer, no allocation: owners embed them in their voices and zero them with reset().
//
// The stages sit in Halvern::Dsp beside their decimator, as every kernel of dsp/core/kernels
// does, rather than in the framework's own namespace.
//
// Threading: plain values; owned by one voice, used by one thread at a time.

#include "dsp/core/kernels/VSimd.h"

namespace Halvern::Dsp {

// The half-band decimator: taps (9, 0, -44, 0, 208, 346, 208, 0, -44, 0, 9) / 692 at the
// doubled rate (gain 1 at 0 Hz, 0 at half the doubled rate), taking one earlier (odd) and one
// later (even) sample per output. The output lags the even input by three output samples.
template <typename T>
struct Decimator5 {
    static constexpr float kF = 0.013005780f;   // 9 / 692
    static constexpr float kG = -0.063583814f;  // -44 / 692
    static constexpr float kH = 0.30057803f;    // 208 / 692
    static constexpr float kCentre = 0.5f;      // 346 / 692

    T r0{}, r1{}, r2{}, r3{}, r4{};

    T process(T odd, T even) noexcept {
        const T f = T(kF) * odd;
        const T g = T(kG) * odd;
        const T h = T(kH) * odd;
        const T out = r4 + f;
        r4 = r3 + g;
        r3 = r2 + h;
        r2 = r1 + h + T(kCentre) * even;
        r1 = r0 + g;
        r0 = f;
        return out;
    }

    void reset() noexcept { r0 = r1 = r2 = r3 = r4 = T(0.0f); }
};

// The pass-through stage: the operation once per sample.
template <typename T>
struct OversampleNone {
    template <typename Operation>
    T process(Operation&& operation, T x) noexcept {
        return operation(x);
    }
    void reset() noexcept {}
};

// The midpoint between the previous input p and x, half an input sample before x.
template <typename T>
inline T oversampleMidpoint(T x, T p) noexcept {
    return x + (x - p) * T(-0.5f);
}

template <typename T, typename Decimator = Decimator5<T>>
struct Oversample2X {
    Decimator decimator;
    T previous{};

    template <typename Operation>
    T process(Operation&& operation, T x) noexcept {
        const T m = oversampleMidpoint(x, previous);
        previous = x;
        const T a = operation(m);
        const T c = operation(x);
        return decimator.process(a, c);
    }
    void reset() noexcept {
        decimator.reset();
        previous = T(0.0f);
    }
};

// Doubles the rate of an inner stage (an Oversample2X or another combiner).
template <typename Inner, typename T, typename Decimator = Decimator5<T>>
struct OversampleCombiner {
    Inner inner;
    Decimator decimator;
    T previous{};

    template <typename Operation>
    T process(Operation&& operation, T x) noexcept {
        const T m = oversampleMidpoint(x, previous);
        previous = x;
        const T a = inner.process(operation, m);  // the inner stage is stateful: m first
        const T c = inner.process(operation, x);
        return decimator.process(a, c);
    }
    void reset() noexcept {
        inner.reset();
        decimator.reset();
        previous = T(0.0f);
    }
};

template <typename T>
using Oversample4X = OversampleCombiner<Oversample2X<T>, T>;
template <typename T>
using Oversample8X = OversampleCombiner<Oversample4X<T>, T>;

// The stereo forms the effect voices hold.
using StereoFloat = VSimd<float, 2>;
using StereoOversample8X = Oversample8X<StereoFloat>;

inline StereoFloat stereoFloat(float left, float right) noexcept {
    StereoFloat v;
    v.set(0, left);
    v.set(1, right);
    return v;
}

} // namespace Halvern::Dsp
