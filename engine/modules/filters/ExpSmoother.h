#pragma once
// Dvk::Filter::ExpSmoother: the one-pole glide of a filter voice's value (cutoff, resonance).
//
// A new target records the threshold max(0.002 x |target - current|, 1e-6) and is settled at
// once when equal to the current value; each sample while unsettled moves
// current = target + (current - target) x coefficient; at the end of a block that began
// unsettled the value snaps to the target once the distance is below the threshold or once a
// step no longer moves it, and is otherwise flushed of denormals. (A glide gets stuck short of
// its target when the distance times 1 - coefficient falls below half a unit in the last place
// of the value: up to about 1 / (2 (1 - coefficient)) units, more than the threshold's floor of
// 1e-6 for a small move at long times or high rates. Left there, the voice would run its gliding
// path, with the coefficient updates, for ever. A stuck value is constant, so the coefficients a
// voice computed from it are those it keeps once settled.) The coefficient of a time T ms at rate R is
// exp(-2 pi / (T x 0.001 x R)), and 0 (no glide) for T <= 0: a negative time would give a
// coefficient above 1 and a diverging value.
//
// Threading: a plain value owned by one voice (audio thread).

#include <cmath>

namespace Dvk::Filter {

struct ExpSmoother {
    float coefficient = 0.0f;
    float current = 0.0f;
    float target = 0.0f;
    float threshold = 0.0f;
    bool settled = true;

    static float coefficientFor(float ms, float rate) noexcept {
        if (!(ms > 0.0f) || !(rate > 0.0f))
            return 0.0f;
        const float c = std::exp(-6.2831855f / (ms * 0.001f * rate));
        return c < 1.0f ? c : 0.0f;
    }

    void setTarget(float t) noexcept {
        target = t;
        const float distance = std::fabs(t - current) * 0.002f;
        threshold = distance > 1e-6f ? distance : 1e-6f;
        settled = t == current;
    }

    float step() noexcept {
        current = target + (current - target) * coefficient;
        return current;
    }

    // The value a block uses: the current one while gliding, else the target.
    float value() const noexcept { return settled ? target : current; }

    void endBlock() noexcept {
        settled = threshold > std::fabs(target - current) || target + (current - target) * coefficient == current;
        if (settled)
            current = target;
        else
            current = (current + 1e-24f) - 1e-24f;
    }

    void snap() noexcept {
        current = target;
        settled = true;
    }
};

} // namespace Dvk::Filter
