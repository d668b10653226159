#pragma once
// Vantor::Q6Z::FilterTapDelayTap: one of the eight taps of the filter-tap delay. It reads the
// delay's loop line at its own delay, filters what it reads (off, low-pass, band-pass or
// high-pass, a Chamberlin section) and adds it, scaled by its gain and split by its pan, to the
// two outputs. A change of delay crossfades from the old to the new read position; gain and pan
// glide; a filter type change waits until the gain has faded below 0.01 (the gain aims at 0
// meanwhile), so the switch makes no click. A silent tap (target and gain 0) costs nothing and
// starts fresh from its targets when it sounds again.
//
// Threading: owned by the effect; its targets are set and render runs on the effect's
// processing thread.

#include <cstdint>

#include "dsp/core/helpers/FilterTapSvf.h"

namespace Vantor::Q6Z {

class FilterTapDelayTap {
public:
    // Targets, written by the effect's parameter mapping.
    int32_t filterTarget = FilterTapSvf::kOff;
    int32_t delayTarget = 0; // frames
    float frequency = 0.0f;  // Chamberlin frequency coefficient F
    float damping = 1.0f;    // D, 0.05 .. 1
    float gainTarget = 0.0f; // signed: negative for an inverted tap
    float panTarget = 0.5f;  // 0 left .. 1 right

    // Filter states, previous input and gain 0; type, delay and pan at their targets; no
    // crossfade; not idle.
    void reset() noexcept;

    // Adds `frames` samples to left[0..frames) and right[0..frames). The line was written
    // downward from `blockStart` during this block; `length` is its size and every delay is
    // below it by at least the block's frames. k: the per-frame smoothing coefficient;
    // cutoffFactor: the shared cutoff LFO's factor for this block.
    void render(const float* line, int64_t blockStart, int64_t length, float* left, float* right, int frames, float k,
                float cutoffFactor) noexcept;

    int32_t activeType() const noexcept { return active; }
    float gain() const noexcept { return currentGain; }
    float delayCrossfade() const noexcept { return crossfade; }
    int32_t currentDelay() const noexcept { return delay; }
    bool isIdle() const noexcept { return idle; }

private:
    template <int Type, bool Ramps>
    void run(const float* line, int64_t cur, int64_t prev, int64_t length, float* left, float* right, int frames,
             float f, float gainStep, float panStep, float fadeStep) noexcept;

    int32_t active = FilterTapSvf::kOff;
    int32_t delay = 0;
    int32_t previousDelay = 0;
    FilterTapSvf svf;
    float currentGain = 0.0f;
    float pan = 0.5f;
    float crossfade = 1.0f;
    bool idle = false;
};

} // namespace Vantor::Q6Z
