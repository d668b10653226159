#pragma once
// Vantor::Q6Z::Drum waveshapers of the drum layers:
// - DrumShaper: a polynomial shaper with two characters. The plain one reduces the gain around
//   zero and leaves |u| = 1 unchanged; the alternate one is asymmetric (a parabola below zero)
//   with an offset. The result is divided by the drive and limited to −1..1.
// - KneeLimiter: a soft-knee limiter with separate gains for the two polarities: linear up to
//   1 − knee, a parabola that joins with slope 1 and reaches ±1 with slope 0 at 1 + knee, then ±1.
//   A knee of 0 or less has no parabola (it would divide by 0): that is a hard clip at ±1.
//
// Threading: plain values owned by one voice, touched only by the rendering thread; nothing
// allocates, locks or throws.

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::Drum {

// The plain character: (1 + c) u − c u |u| with c = −6.6667 amount².
inline float drumShapeSymmetric(float u, float amount) noexcept {
    const float c = -6.6667f * amount * amount;
    return (1.0f + c) * u - c * u * std::fabs(u);
}

class DrumShaper {
public:
    void init(float newDrive, bool newAlternate) noexcept {
        drive = newDrive;
        inverseDrive = newDrive != 0.0f ? 1.0f / newDrive : 0.0f;
        alternate = newAlternate;
    }
    float shape(float x, float amount) const noexcept;
    // The plain character whatever `alternate` says; inline, as the tonal layers call it for
    // every partial of every sample. It multiplies by the drive's inverse where `shape` divides
    // (within an ulp of it: a division's latency a partial was too dear), and min(max()) limits
    // as std::clamp does (a NaN passes through both) but without branches.
    float shapeSymmetric(float x, float amount) const noexcept {
        return std::min(std::max(drumShapeSymmetric(drive * x, amount) * inverseDrive, -1.0f), 1.0f);
    }

    float drive = 1.0f;
    float inverseDrive = 1.0f;
    bool alternate = false;
};

class KneeLimiter {
public:
    void init(float newGainPositive, float newGainNegative, float newKnee) noexcept;
    float limit(float x) const noexcept;

    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float invGainPositive = 1.0f;
    float gainPositive = 1.0f;
    float invGainNegative = 1.0f;
    float gainNegative = 1.0f;
    float knee = 0.0f;
};

} // namespace Vantor::Q6Z::Drum
