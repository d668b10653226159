#pragma once
// Vantor::Q6Z::BlockGlide: a value that moves toward its target by a per-sample step computed once
// per block, step = (target − current) × the effect's smoothing coefficient; a step below 1e-6 in
// magnitude lands the value on its target at once. The owner advances it once per sample.
// blockGlideStep does the same for a value kept apart from its target and step; blockGlideCoefficient
// limits the coefficient for a call longer than the prepared block.
//
// Threading: owned by one effect and used on its processing thread; the free functions are pure
// and real-time safe.

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

// The smoothing coefficient for a block of `frames`: a call longer than the prepared block must
// not carry a glide past its target.
inline float blockGlideCoefficient(float smoothingCoefficient, int frames) noexcept {
    return std::min(smoothingCoefficient, 1.0f / static_cast<float>(frames));
}

// The per-sample step of `current` toward `target` for the coming block. A step below 1e-6 in
// magnitude lands the value on its target at once and is 0.
inline float blockGlideStep(float& current, float target, float coefficient) noexcept {
    float step = (target - current) * coefficient;
    if (std::fabs(step) < 1e-6f) {
        current = target;
        step = 0.0f;
    }
    return step;
}

struct BlockGlide {
    float target = 0.0f;
    float current = 0.0f;
    float step = 0.0f;

    // The step for the coming block; false once the value is at its target.
    bool aim(float coefficient) noexcept {
        step = (target - current) * coefficient;
        if (step > -1e-6f && step < 1e-6f) {
            settle();
            return false;
        }
        return true;
    }
    void advance() noexcept { current += step; }
    void settle() noexcept {
        current = target;
        step = 0.0f;
    }
};

} // namespace Vantor::Q6Z
