#pragma once
// Dvk::Dezipper: the one-pole smoothing of a gain or mix value that effect voices apply per
// sample while a change glides.
//
// coefficient = exp(-2 pi / (t x 0.001 x fs)) for a time t in ms at the processing rate fs (0
// for t = 0, so a change is immediate; a negative or non-finite time counts as 0). A new target
// records the threshold max(0.002 x |target - current|, 1e-6), formed and compared in double
// precision and stored as a float (the least is 9.9999997e-7), and is settled at once when it
// equals the current value. While unsettled, each sample moves current = (current - target) x
// coefficient + target; at the end of a block the value snaps to the target once it is nearer
// than the threshold, else it is flushed of denormals.
//
// Threading: owned by one voice, audio thread only.

#include <cmath>

namespace Dvk {

struct Dezipper {
    float coefficient = 0.0f;
    float current = 0.0f;
    float target = 0.0f;
    float threshold = 1e-6f;
    bool settled = true;

    static float coefficientFor(float milliseconds, float sampleRate) noexcept {
        if (!(milliseconds > 0.0f) || !std::isfinite(milliseconds) || !(sampleRate > 0.0f))
            return 0.0f;
        return std::exp(-6.2831855f / (milliseconds * 0.001f * sampleRate));
    }

    // The settle threshold of a glide from `current` to `value`.
    static float thresholdFor(float value, float current) noexcept {
        const double distance = 0.002 * static_cast<double>(std::fabs(value - current));
        return static_cast<float>(distance < 1e-6 ? 1e-6 : distance);
    }

    void setTarget(float value) noexcept {
        target = value;
        threshold = thresholdFor(value, current);
        settled = value == current;
    }

    // The value jumps to the target.
    void jump() noexcept {
        current = target;
        settled = true;
    }

    float next() noexcept {
        current = (current - target) * coefficient + target;
        return current;
    }

    // The settle test, once per block after an unsettled block.
    void endBlock() noexcept {
        if (settled)
            return;
        settled = threshold > std::fabs(target - current);
        if (settled)
            current = target;
        else
            current = (current + 1e-24f) - 1e-24f;
    }
};

} // namespace Dvk
