/*
 * Turns an oscillator phase into one waveform sub-sample, and works out the curves and settings
 * that shape it. In runBlepKernelOutOfLine each kernel derives a naive value from the phase and
 * queues its change through blepNaive or blepJump, or queues nothing if there is no step, then
 * calls blepOutput once to advance the delay line. Edges are found by comparing the phase and
 * segment with those stored at the previous sub-sample, so these may be overwritten only after the
 * tests. The bend, drive and crush setters precompute what their per-sample methods read.
 */
#include "dsp/parts/mod/BlepKernels.h"

#include "dsp/core/base/BandLimitedImpulseTables.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

float blepOutput(BlepShapeState& s) noexcept {
    s.output += s.delay[s.write];
    // The slot comes round again 16 calls later, so a value left here would be added to the
    // running sum twice.
    s.delay[s.write] = 0.0f;
    s.write = (s.write + 1) & 15;
    return s.output;
}

void blepNaive(BlepShapeState& s, float v) noexcept {
    s.delay[(s.write + 8) & 15] += v - s.level;
    s.level = v;
}

// A jump to the naive value v that happened t of a sample ago.
void blepJump(BlepShapeState& s, float v, float t, bool setLevel) noexcept {
    // With setLevel false, level follows the sum actually queued, so any difference from v is made
    // up by the next change instead of staying as drift in the output.
    const float added = addBandLimitedImpulse(s.delay, s.write, t, v - s.level);
    s.level = setLevel ? v : s.level + added;
}

float fraction(float x) noexcept {
    return x - std::floor(x);
}

// Squeezes the ramp's halves towards the cycle's ends and holds 0 between them. With d = 4 it
// climbs from −1 to 0 by p = 0.125, rests until 0.875, then climbs to 1; p = 0.9 gives x = 0.6 and
// so 0.2.
float squeezedRamp(float p, float d) noexcept {
    if (p < 0.5f) {
        const float x = d * p;
        return x < 0.5f ? 2.0f * x - 1.0f : 0.0f;
    }
    const float x = 1.0f - (1.0f - p) * d;
    return x >= 0.5f ? 2.0f * x - 1.0f : 0.0f;
}

// Each quarter keeps its −1 or +1 extreme while the slope grows by d, and the min and max hold 0
// in between. With d = 2 the rise from −1 reaches 0 at p = 0.125 and leaves it at 0.375.
float steepTriangle(float p, float d) noexcept {
    if (p < 0.25f)
        return std::min(0.0f, -1.0f + 4.0f * p * d);
    if (p < 0.5f)
        return std::max(0.0f, 1.0f - 4.0f * (0.5f - p) * d);
    if (p < 0.75f)
        return std::max(0.0f, 1.0f - 4.0f * (p - 0.5f) * d);
    return std::min(0.0f, -1.0f + 4.0f * (1.0f - p) * d);
}

float shapedSine(float p, float c) noexcept {
    const int index = std::clamp(static_cast<int>(10000.0f * p), 0, kPolynomialSineEntries - 1);
    const float v = polynomialSineTable()[index];
    // Besides skipping needless work, this keeps c = 1 away from blepRationalCurve, which would
    // divide by zero.
    if (!(c > 1.01f))
        return v;
    // Shaping the distance from the peak pulls middling values towards 0 and leaves 0 and ±1 in
    // place: with c = 2, |v| = 0.5 becomes 0.25.
    const float magnitude = 1.0f - blepRationalCurve(1.0f - std::fabs(v), c);
    return v < 0.0f ? -magnitude : magnitude;
}

// A wrap happened when the phase fell: t = p / inc past it (at most 1).
bool wrapped(const BlepShapeState& s, float p) noexcept {
    return p < s.previousPhase;
}
// Converts a phase distance into a fraction of a sub-sample; a stopped phase gives 0 rather than a
// division by zero.
float pastEdge(float distance, float inc) noexcept {
    return inc > 0.0f ? std::min(1.0f, distance / inc) : 0.0f;
}

// Piecewise-constant kernels: the segment index of a phase and the value and start of each.
struct Segment {
    int index;
    float value;
    float start;
};

Segment squareSegment(float p, float width) noexcept {
    if (p < width)
        return {0, -1.0f, 0.0f};
    if (p < 0.5f)
        return {1, 0.0f, width};
    if (p < 0.5f + width)
        return {2, 1.0f, 0.5f};
    return {3, 0.0f, 0.5f + width};
}

float continuousKernel(BlepShapeState& s, float v, float p, float inc) noexcept {
    if (wrapped(s, p))
        blepJump(s, v, pastEdge(p, inc), false);
    else
        blepNaive(s, v);
    s.previousPhase = p;
    return blepOutput(s);
}

} // namespace

BlepKernel blepKernelOfType(int type) noexcept {
    switch (type) {
    case 1: return BlepKernel::Square;
    case 2: return BlepKernel::Pulse;
    case 3: return BlepKernel::RampPulse;
    case 4: return BlepKernel::GatedRamp2;
    case 5: return BlepKernel::GatedRamp3;
    case 6: return BlepKernel::GatedRamp4;
    case 7: return BlepKernel::Triangle;
    case 8: return BlepKernel::Sine;
    default: return BlepKernel::Ramp;
    }
}

// For the ramp, triangle and sine the scale runs backwards: s = 1 gives control 1, the plain
// shape, and s = 0 the strongest shaping, 101 or 400.
float blepShapeControl(int type, float s) noexcept {
    const float inverse = 1.0f - s;
    switch (type) {
    case 0:
    case 7: return 100.0f * inverse * inverse * inverse + 1.0f;
    case 1: return 0.5f * s;
    case 8: return 400.0f - 399.0f * (1.0f - inverse * inverse * inverse);
    default: return s;
    }
}

float blepRationalCurve(float x, float m) noexcept {
    const float k = 1.0f / m;
    // g is the reciprocal of the bracket at x = 1, which pins f(1) to 1. At m = 1 its divisor is
    // 0, so callers must keep m above 1.
    const float g = (2.0f - k) / (2.0f - 2.0f * k);
    return g * (1.0f - k / (k + 2.0f * (1.0f - k) * x));
}

float runBlepKernelOutOfLine(BlepKernel kernel, BlepShapeState& s, float p, float inc, float control) noexcept {
    switch (kernel) {
    case BlepKernel::Ramp:
        return continuousKernel(s, control > 1.0f ? squeezedRamp(p, control) : 2.0f * p - 1.0f, p, inc);
    case BlepKernel::Triangle:
        s.previousPhase = p;
        blepNaive(s,
                  control > 1.0f ? steepTriangle(p, control) : (p < 0.5f ? 4.0f * p - 1.0f : 1.0f - 4.0f * (p - 0.5f)));
        return blepOutput(s);
    case BlepKernel::Sine:
        s.previousPhase = p;
        blepNaive(s, shapedSine(p, control));
        return blepOutput(s);
    case BlepKernel::Square: {
        // Width s/2 of the zero steps; at s = 1 the wave is −1 then +1 with steps of 2.
        const Segment segment = squareSegment(p, control);
        if (segment.index != s.segment || wrapped(s, p)) {
            const float start = segment.index == 0 ? 0.0f : segment.start;
            // The exact comparison works because setLevel = true stores the segment value itself.
            // A wrap between equal values, or over a zero-width segment, then queues nothing.
            if (segment.value != s.level)
                blepJump(s, segment.value, pastEdge(p - start, inc), true);
            s.segment = segment.index;
        }
        s.previousPhase = p;
        return blepOutput(s);
    }
    case BlepKernel::Pulse: {
        if (control <= 0.001f) { // no steps: the output stays at its level
            s.previousPhase = p;
            return blepOutput(s);
        }
        const int segment = p < control ? 0 : 1;
        // A narrow low part may be stepped over entirely: the wrap then lands in segment 1 and
        // goes to the second branch, whose jump has no height if the level is already 1.
        if (wrapped(s, p) && segment == 0)
            blepJump(s, -1.0f, pastEdge(p, inc), true);
        else if (segment == 1 && (s.segment == 0 || wrapped(s, p)))
            blepJump(s, 1.0f, pastEdge(p - control, inc), true);
        s.segment = segment;
        s.previousPhase = p;
        return blepOutput(s);
    }
    case BlepKernel::RampPulse: {
        const float pulse = control <= 0.001f ? 1.0f : (p < control ? -1.0f : 1.0f);
        // The mean of ramp and pulse, so the step at p = control has height 1 on top of the ramp's
        // slope.
        const float v = 0.5f * (2.0f * p - 1.0f + pulse);
        const int segment = pulse < 0.0f ? 0 : 1;
        if (wrapped(s, p))
            blepJump(s, v, pastEdge(p, inc), false);
        else if (segment != s.segment)
            blepJump(s, v, pastEdge(p - control, inc), false);
        else
            blepNaive(s, v);
        s.segment = segment;
        s.previousPhase = p;
        return blepOutput(s);
    }
    case BlepKernel::GatedRamp2:
    case BlepKernel::GatedRamp3:
    case BlepKernel::GatedRamp4: {
        const float k = kernel == BlepKernel::GatedRamp2 ? 2.0f : kernel == BlepKernel::GatedRamp3 ? 3.0f : 4.0f;
        const float fast = fraction(k * p);
        const bool open = fast > control;
        const float v = open ? 2.0f * p - 1.0f : 0.0f;
        // Segments: the fast cycle's number and whether the gate is open.
        const int segment = 2 * static_cast<int>(k * p) + (open ? 1 : 0);
        if (wrapped(s, p)) {
            blepJump(s, v, pastEdge(p, inc), false);
        } else if (segment != s.segment) {
            // The gate opened at fast = control or closed at the fast cycle's wrap.
            const float distance = open ? (fast - control) / k : fast / k;
            blepJump(s, v, pastEdge(distance, inc), false);
        } else {
            blepNaive(s, v);
        }
        s.segment = segment;
        s.previousPhase = p;
        return blepOutput(s);
    }
    }
    return 0.0f;
}

void BlepBend::set(float b) noexcept {
    const float distance = 2.0f * std::fabs(b - 0.5f);
    const float d2 = distance * distance;
    strength = 100.0f * d2 * d2 + 1.0f;
    // The margin over 1 keeps the curve's division by zero out of reach; b = 0.5 gives strength
    // exactly 1, b = 0.75 gives 7.25.
    on = strength > 1.01f;
    mirrored = b > 0.5f;
}

float BlepBend::bent(float p) const noexcept {
    return mirrored ? 1.0f - blepRationalCurve(1.0f - p, strength) : blepRationalCurve(p, strength);
}

void BlepDrive::set(float amount, float kneeAmount) noexcept {
    on = amount >= 0.01f;
    // The other fields keep their old values here, which apply does not read while on is false.
    if (!on)
        return;
    const float inverse = 1.0f - amount;
    const float a = 1.0f - inverse * inverse;
    clip = 1.0f - 1.95f * a;
    offset = 0.975f * a;
    // Offset and scale stretch the clipped range back to −1..1. At amount 1, clip is −0.95, offset
    // 0.975 and scale 40, so −1 stays −1 and the clip point becomes 1.
    scale = 2.0f / (2.0f - 1.95f * a);
    soft = kneeAmount >= 0.01f;
    knee = kneeAmount * a;
    kneeGain = 2.0f / (2.0f - 1.95f * a);
}

float BlepDrive::driven(float x) const noexcept {
    if (!soft)
        return (std::min(x, clip) + offset) * scale;
    float c = 0.5f * (x + 1.0f);
    const float e = kneeGain * c;
    if (e > 1.0f + knee) {
        c = 1.0f / kneeGain;
    } else if (e > 1.0f - knee) {
        // The parabola joins both neighbours smoothly: its slope falls from 1 at e = 1 − knee to 0
        // at 1 + knee, where it meets the ceiling 1 / kneeGain.
        const float over = e - 1.0f + knee;
        c = (e - over * over / (4.0f * knee)) / kneeGain;
    }
    return (2.0f * c - 1.0f + offset) * scale;
}

void BlepCrush::set(float x) noexcept {
    on = x > 0.0f;
    if (!on)
        return;
    const float inverse = 1.0f - x;
    steps = 24.0f * inverse * inverse + 1.0f;
    // Rounded the same way as apply rounds its input, so an input of 1 comes out as exactly 1: x =
    // 0.1 gives steps 20.44 and divisor 20.
    divisor = std::trunc(steps + 0.5f);
}

} // namespace Vantor::Q6Z
