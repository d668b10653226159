#pragma once
// The curved glide of a Garrow filter whose kernel asks for it (`kCurvedGlide`,
// GarrowFilterFrame.h): over the control block after a tick, a coefficient follows the parabola
// (in its logarithm) through the last three tick values instead of the straight line through the
// last two.
//
// A modulation source reaches a filter once per control tick, a fixed count of frames at every
// rate (1.45 ms at 44.1 kHz, 0.33 ms at 192 kHz). Gliding in a straight line between the ticks,
// the cutoff's path was a chord of the envelope's curve, off it by h^2/8 times its curvature
// (h the tick spacing): 19 times as far at 44.1 kHz as at 192 kHz. A resonant ladder swept from
// the top turned the difference into a skirt beside the harmonics that the 192 kHz render lacked.
// The parabola through the tick before (no look-ahead: the block's target is the value the source
// gives for the block's end) is off by a term in h^3, and ends on the tick value exactly.
//
// Where the source turns (a decay reaching its sustain, a clamped modulation leaving its bound)
// the earlier step is limited so that the path keeps the block's direction from start to end: it
// neither overshoots the target nor starts the wrong way.
//
// Threading: pure functions; any thread.

#include <cmath>
#include <cstdint>

namespace Dvk::Filter {

// A glide's per-sample factor less 1 (`rise`: the value grows by value x rise) and the factor's
// own per-sample factor less 1 (`curve`: the factor grows by factor x curve). Kept as their
// distances from 1: a curvature spread over a block of 256 samples is a factor within a few
// units in the last place of 1 in single precision, but its distance from 1 holds its digits.
struct GarrowGlideCurve {
    float rise = 0.0f;
    float curve = 0.0f;

    // One sample on: `value` by its factor, the factor by its own.
    [[gnu::always_inline]] static void step(float& value, float& rise, float curve) noexcept {
        value += value * rise;
        rise += (1.0f + rise) * curve;
    }

    // The log step of a glide from `from` to `to` (both positive).
    static float logStep(float from, float to) noexcept { return std::log(to / from); }

    // A glide of log step `d1` over `length` samples whose earlier block took the log step `d0`:
    // the parabola in log through the three ticks, sampled at 1 .. length (d0 = d1: straight).
    // Single precision: the logs of ratios near 1 keep their digits, and the curvature is a
    // correction to the straight path.
    static GarrowGlideCurve through(float d0, float d1, int32_t length) noexcept {
        const float earlier = limitedEarlierStep(d0, d1);
        const float inverse = 1.0f / static_cast<float>(length);
        const float second = (d1 - earlier) * inverse * inverse;
        return {std::expm1(0.5f * (d1 + earlier) * inverse + 0.5f * second), std::expm1(second)};
    }

    // The earlier step d0 limited to the range where the parabola from 0 to d1 is monotone: its
    // slope at the start, (d1 + d0) / 2, and at the end, (3 d1 - d0) / 2, keep d1's sign.
    static float limitedEarlierStep(float d0, float d1) noexcept {
        if (!std::isfinite(d0))
            return d1;
        if (d1 > 0.0f)
            return std::fmin(std::fmax(d0, -d1), 3.0f * d1);
        if (d1 < 0.0f)
            return std::fmin(std::fmax(d0, 3.0f * d1), -d1);
        return 0.0f;
    }
};

} // namespace Dvk::Filter
