// ModernAnalogV2's modulation arithmetic: the ten modulation classes, the depth after a control
// source, the glide curves and the random start-delay positions of unison voices.
#include "dsp/core/base/Q6Random.h"
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::ModernAnalog {

// Each class combines value x, depth d and source s in its own way: 0 and 6 add and clamp, 2 to 4
// scale by a power of two, so d = s = 1 gives x times 16, 128 or about 1.41. An unknown class
// returns x unchanged.
float ModernAnalogV2::applyModulation(int modClass, float x, float d, float s) noexcept {
    switch (modClass) {
    case 0: return std::clamp(x + d * s, 0.0f, 1.0f);
    case 1: {
        // The sign of d picks which half of s opens the gain. With d = 0.5 and s = 0.5 the factor
        // is 1 - 0.5 + 0.5 * 0.25 = 0.625.
        const float w = d > 0.0f ? std::clamp(s, 0.0f, 1.0f) : std::clamp(-s, 0.0f, 1.0f);
        const float a = std::fabs(d);
        return x * (1.0f - a + a * w * w);
    }
    case 2: return x * std::exp2(4.0f * d * s);
    case 3: return x * std::exp2(7.0f * d * s);
    case 4: return x * std::exp2(0.5f * d * s);
    case 5: {
        const float d4 = d * d * d * d;
        // The two branches mirror each other around d = 0, so opposite depths give opposite
        // offsets: d = 1 adds 7.6009 * s, d = -1 subtracts it.
        const float f = d >= 0.0f ? (d4 + d) * 3.80045f : -(d4 - d) * 3.80045f;
        return x + f * s;
    }
    case 6: return std::clamp(x + d * s, -1.0f, 1.0f);
    case 7: {
        const float w = std::clamp(s + 1.0f, 0.0f, 2.0f);
        // Both halves meet at x for s = 0; s = -1 gives x * (1 - d) and s = 1 gives x * (1 + d).
        return w <= 1.0f ? x * (1.0f - d + w * w * d) : x * (d * (w - 1.0f) * (w - 1.0f) + 1.0f);
    }
    case 8: {
        // Semitone steps, ±24 at full depth; the previous value is not kept.
        const int steps = static_cast<int>(48.0f * s + 0.5f) - 24;
        return std::pow(1.0594631f, static_cast<float>(steps) * d);
    }
    case 9: {
        const float mixed = (1.0f - std::fabs(d)) * x + d * s;
        return d > 0.0f ? mixed : 1.0f - mixed;
    }
    default: return x;
    }
}

float ModernAnalogV2::scaleDepth(int m, float d, float e, float w) noexcept {
    // Mode 2 adds w * e to the size of d and keeps its sign: d = -0.5, w = 1, e = 0.25 gives
    // -0.75. The clamp stops at 0, so the depth cannot change sides.
    if (m == 2)
        return d >= 0.0f ? std::clamp(std::fabs(d) + w * e, 0.0f, 1.0f)
                         : std::clamp(-(std::fabs(d) + w * e), -1.0f, 0.0f);
    if (m == 1)
        w = (w + 1.0f) * 0.5f;
    w = std::clamp(w, 0.0f, 1.0f);
    // |e| sets how far w can pull the depth down, and a negative e inverts w. With d = 0.8 and e =
    // 0.5, w = 0 gives 0.4 and w = 1 gives 0.8.
    return d * (((e < 0.0f ? 1.0f - w : w) - 1.0f) * std::fabs(e) + 1.0f);
}

float ModernAnalogV2::glideCurve(float elapsed, float time, int shape, bool linear, float from, float to) noexcept {
    // A time of 0 or less jumps straight to the target instead of dividing by it.
    float a = time > 0.0f ? elapsed / time : 1.0f;
    if (a > 1.0f)
        a = 1.0f;
    if (!linear) {
        const float b = 1.0f - a;
        switch (shape) {
        case 0: a = 1.0f - b * b * b * b; break;
        case 1: a = 1.0f - b * b * b * b * b * b; break;
        case 2: a = a * a; break;
        case 3: a = a * a * a * a; break;
        // The S shapes switch halves at a = 0.5, where both formulas give 0.5, so the pitch does
        // not step there.
        case 4: a = a < 0.5f ? 2.0f * a * a : 1.0f - 2.0f * b * b; break;
        default: a = a < 0.5f ? 8.0f * a * a * a * a : 1.0f - 8.0f * b * b * b * b; break;
        }
    }
    return from + (to - from) * a;
}

// Later cases reuse earlier draws, so the order of calls matters: 2 sets the scale r[0] for the
// others, 3 must precede 5, 4 must precede 6 and 9, and 8 must precede 10. Cases 3 and 5 mirror
// each other: r[1] = 0.4 gives 0.5 and 0.375 of r[0].
float ModernAnalogV2::unisonDelayPosition(int k) noexcept {
    float* r = unisonRandom;
    switch (k) {
    case 2: r[0] = 0.5f * fastRandomUnipolar() + 0.75f; return r[0];
    case 3: r[1] = fastRandomUnipolar(); return (0.75f - 0.625f * r[1]) * r[0];
    case 4: r[2] = fastRandomUnipolar(); return (0.25f + 0.125f * r[2]) * r[0];
    case 5: return (0.125f + 0.625f * r[1]) * r[0];
    case 6: return (0.375f - 0.125f * r[2]) * r[0];
    case 7: r[3] = fastRandomUnipolar(); return (0.875f - 0.8125f * r[3]) * r[0];
    case 8: r[4] = fastRandomUnipolar(); return (0.625f - 0.4375f * r[4]) * r[0];
    case 9: return (0.0625f + 0.8125f * r[2]) * r[0];
    case 10: return (0.1875f + 0.4375f * r[4]) * r[0];
    default: return 0.0f;
    }
}

} // namespace Vantor::Q6Z::ModernAnalog
