#pragma once
// Vantor::Q6Z::SynthMultiGlide: one smoothed value of the channel strips. The owner sets the
// target; at each block start `begin` takes the per-sample step (target − current) × the
// effect's smoothing coefficient (landing on the target at once below 1e-6), and `advance` moves
// the current value one step per sample.
//
// Threading: a plain value of its owner, used on the processing thread.

#include "dsp/core/helpers/BlockGlide.h"

namespace Vantor::Q6Z {

struct SynthMultiGlide {
    float target = 0.0f;
    float current = 0.0f;
    float step = 0.0f;

    void begin(float smoothing) noexcept { step = blockGlideStep(current, target, smoothing); }
    float advance() noexcept {
        current += step;
        return current;
    }
    void settle() noexcept {
        current = target;
        step = 0.0f;
    }
};

} // namespace Vantor::Q6Z
