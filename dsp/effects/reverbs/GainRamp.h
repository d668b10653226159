#pragma once
// Vantor::Q6Z::rampStep: the per-block linear glide of the small reverbs' smoothed gains. One step
// per block, (target − current) × the effect's smoothing coefficient; a step below 1e-6 in
// magnitude lands the value on its target at once and answers 0.
//
// Threading: a pure function on the caller's values.

#include <cmath>

namespace Vantor::Q6Z {

inline float rampStep(float& current, float target, float smoothing) noexcept {
    const float step = (target - current) * smoothing;
    if (std::fabs(step) < 1e-6f) {
        current = target;
        return 0.0f;
    }
    return step;
}

} // namespace Vantor::Q6Z
