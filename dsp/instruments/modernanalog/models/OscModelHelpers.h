#pragma once
// Helpers shared by ModernAnalogV2's oscillator models: the one-pole coefficient, a table-driven
// semitone ratio, a 1024-point sine, the 10000-point near-sine cycle, the corner-corrected
// triangle and the piecewise-cubic curve builder the shaper tables are generated with.
//
// Threading: the tables are built once on first use (function-local statics) and read-only
// afterwards; the triangle is a plain value of the model that owns it.

namespace Vantor::Q6Z::ModernAnalog {

// ((a² − a)·17.7 + 2π)·a with a = frequency / rate.
float modelCoefficient(float frequency, float rate) noexcept;
// 2^(s/12) for s in −128..127 (clamped) to within 1/256 semitone, by two tables.
float semitoneRatio(float semitones) noexcept;
// sin(2π·u) from a 1025-entry table with linear interpolation (u taken modulo 1).
float sine1024(float u) noexcept;
// The near-sine cycle: negative over the first half, positive over the second, odd about the
// middle, −1 at a quarter and +1 at three quarters.
float nearSine(float phase) noexcept;
const float* nearSineTable() noexcept;
constexpr int kNearSineSize = 10000;

// A triangle with its corners smoothed by a polynomial correction; the output is the corrected
// value of the previous call, in −1..1.
struct CornerTriangle {
    float phase = 0.0f;
    float pending = 0.0f;
    bool low = true;
    void reset(float startPhase) noexcept {
        phase = startPhase;
        pending = 0.0f;
        low = startPhase <= 0.5f;
    }
    float next(float increment) noexcept;
};

// The correction polynomial of the triangle corners: 1.5h² + 0.1875 − h − h⁴.
inline float cornerPolynomial(float h) noexcept {
    const float h2 = h * h;
    return 1.5f * h2 + 0.1875f - h - h2 * h2;
}

// Fills `out[0..count-1]` with a monotone piecewise cubic through the knots (x ascending),
// sampled at x = from + i·step.
void fillCurve(const float* knotX, const float* knotY, int knots, float from, float step, float* out,
               int count) noexcept;

} // namespace Vantor::Q6Z::ModernAnalog
