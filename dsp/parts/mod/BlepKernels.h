#pragma once
// Vantor::Q6Z waveform kernels of the band-limited step (BLEP) oscillator, one sub-sample at a
// time: naive shapes whose jumps are written as band-limited steps from the library's impulse
// table into a 16-entry delay line of increments, and the shaping functions around them (phase
// bend, top-clipping drive, bit reduction).
//
// A kernel's state is a BlepShapeState. At a jump of height h a fraction t of a sample ago the
// table's 16 taps at t, times h, go into the line and the level grows by their sum (the square
// kernels set it to the new value instead); otherwise the naive value's change goes in 8 entries
// ahead. The output is the running sum of the line, so the naive part lags by 8 sub-samples.
//
// Threading: plain functions and records owned by one oscillator (audio thread).

#include <algorithm>
#include <cmath>

#include "dsp/core/base/BandLimitedImpulseTables.h"

namespace Vantor::Q6Z {

struct BlepShapeState {
    int write = 0;
    float delay[16] = {};
    float previousPhase = 1.0f;
    float level = 0.0f;
    float output = 0.0f;
    int segment = 0; // the piecewise-constant kernels' current segment

    // Cleared as at a start: the first sub-sample then counts as a wrap.
    void reset() noexcept { *this = BlepShapeState{}; }
};

enum class BlepKernel { Ramp, Square, Pulse, RampPulse, GatedRamp2, GatedRamp3, GatedRamp4, Triangle, Sine };

// The kernel of waveform type 0..8 (anything else: the ramp).
BlepKernel blepKernelOfType(int type) noexcept;

// One sub-sample of any kernel (the out-of-line form of runBlepKernel).
float runBlepKernelOutOfLine(BlepKernel kernel, BlepShapeState& state, float p, float inc, float control) noexcept;

// The plain ramp's sub-sample at (bent) phase p with increment inc, on a line state `s` that
// holds it by BlepShapeState's names (write, delay, previousPhase, level, output): the state
// itself, or a run's locals. Its one written form: runBlepKernel and the oscillator's plain run
// inline it.
template <class State>
[[gnu::always_inline]] inline float runBlepRamp(State& s, float p, float inc) noexcept {
    const float v = 2.0f * p - 1.0f;
    if (p < s.previousPhase) {
        // A wrap p / inc of a sub-sample ago (at most 1).
        const float t = inc > 0.0f ? std::min(1.0f, p / inc) : 0.0f;
        s.level += addBandLimitedImpulse(s.delay, s.write, t, v - s.level);
    } else {
        s.delay[(s.write + 8) & 15] += v - s.level;
        s.level = v;
    }
    s.previousPhase = p;
    s.output += s.delay[s.write];
    s.delay[s.write] = 0.0f;
    s.write = (s.write + 1) & 15;
    return s.output;
}

// One sub-sample of the kernel at (bent) phase p with increment inc; `control` is the shape
// control the type reads (the squeeze d, the width, or the sine's curve strength c). The plain
// ramp (control 1 or below), what most patches play on every sub-sample, is worked out here
// inline; the other kernels go through the out-of-line switch. The same operations either way.
inline float runBlepKernel(BlepKernel kernel, BlepShapeState& s, float p, float inc, float control) noexcept {
    if (kernel != BlepKernel::Ramp || control > 1.0f)
        return runBlepKernelOutOfLine(kernel, s, p, inc, control);
    return runBlepRamp(s, p, inc);
}

// The shape control a type derives from the waveform shape s: d = 100 (1 − s)³ + 1 for the ramp
// and triangle, s / 2 for the square, s for the pulse types, c = 400 − 399 (1 − (1 − s)³) for the
// sine.
float blepShapeControl(int type, float s) noexcept;

// The rational curve of strength m: f(0) = 0, f(1) = 1, steep near 0 and flat near 1.
float blepRationalCurve(float x, float m) noexcept;

// Phase bend of current b (0.5: none).
struct BlepBend {
    bool on = false;
    bool mirrored = false;
    float strength = 1.0f;
    void set(float b) noexcept;
    // Inline: runs on every sub-sample, and is mostly off.
    float apply(float p) const noexcept { return on ? bent(p) : p; }
    float bent(float p) const noexcept;
};

// Top-clipping drive of current amount d and knee q; −1..1 stays within −1..1.
struct BlepDrive {
    bool on = false;
    bool soft = false;
    float clip = 1.0f;
    float offset = 0.0f;
    float scale = 1.0f;
    float knee = 0.0f;
    float kneeGain = 1.0f;
    void set(float amount, float kneeAmount) noexcept;
    // Inline: runs on every sub-sample, and is mostly off.
    float apply(float x) const noexcept { return on ? driven(x) : x; }
    float driven(float x) const noexcept;
};

// Bit reduction of current x: off at 0 or below, else n = 24 (1 − x)² + 1 levels a unit.
struct BlepCrush {
    bool on = false;
    float steps = 1.0f;
    float divisor = 1.0f;
    void set(float x) noexcept;
    // Inline: runs on every sub-sample, and is mostly off.
    float apply(float y) const noexcept { return on ? std::trunc(steps * y + 0.5f) / divisor : y; }
};

} // namespace Vantor::Q6Z
