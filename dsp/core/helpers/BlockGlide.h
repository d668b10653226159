#pragma once
// Vantor::Q6Z::BlockGlide: a value that moves toward its target by a per-sample step computed once
// per block, step = (target − current) × the effect's smoothing coefficient; a step below 1e-6 in
// magnitude lands the value on its target at once. The owner advances it once per sample.
//
// Threading: owned by one effect and used on its processing thread.

namespace Vantor::Q6Z {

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
