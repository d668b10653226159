/*
 * Renders one delay tap additively into a stereo pair. Each block, render settles which filter
 * type, read position and gain apply, turns the distance to each target into a constant per-frame
 * step, and picks an instance of run by filter type and by whether anything is still moving. When
 * something moves, run writes the moved values back, so a glide carries on from block to block.
 * Targets changed between blocks are picked up by the next render, while reset jumps to them at
 * once.
 */
#include "dsp/effects/delays/FilterTapDelayTap.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

// The smoothing rule of the effect: the per-frame increment toward `target` over one block,
// or none (and the value at its target) once it is below 1e-6.
float filterTapGlide(float& value, float target, float k) noexcept {
    // The step holds for a whole block, so a glide is a chain of straight lines: with k 0.001 and
    // 64 frames, a move from 0 to 1 reaches 0.064 in the first block and then continues at
    // 0.000936 per frame.
    const float step = (target - value) * k;
    if (std::fabs(step) < 1e-6f) {
        // Landing exactly on the target is what lets render test with == whether a glide has
        // ended.
        value = target;
        return 0.0f;
    }
    return step;
}

} // namespace

void FilterTapDelayTap::reset() noexcept {
    svf.clear();
    currentGain = 0.0f;
    active = filterTarget;
    delay = previousDelay = delayTarget;
    crossfade = 1.0f;
    pan = panTarget;
    idle = false;
}

void FilterTapDelayTap::render(const float* line, int64_t blockStart, int64_t length, float* left, float* right,
                               int frames, float k, float cutoffFactor) noexcept {
    if (std::fabs(gainTarget) + std::fabs(currentGain) < 1e-8f) {
        idle = true;
        return;
    }
    // Waking goes through reset, so the gain climbs from 0 and no stale filter state is heard.
    if (idle)
        reset();
    else if (active != filterTarget && std::fabs(currentGain) < 0.01f)
        active = filterTarget;

    // The coefficient's ceiling falls as damping rises: 1.86 at damping 0.05, 1.1 at damping 1.
    const float f = std::min(1.9f - 0.8f * damping, cutoffFactor * frequency);
    float g = gainTarget;
    if (active != FilterTapSvf::kOff) {
        // Level correction by type: at damping 1 and gain target 1, low-pass and band-pass aim at
        // 0.5, a high-pass with f = 1 at 0.8.
        g *= (0.8f * damping + 0.2f) * (active == FilterTapSvf::kHighpass ? 1.0f - 0.2f * f * f : 0.5f);
        svf.flushTinyStates();
    }
    if (active != filterTarget)
        g = 0.0f; // fade out before the type switches

    // A delay change during a crossfade waits until that one has finished, because run can blend
    // just two read positions.
    if (delayTarget != delay && crossfade == 1.0f) {
        previousDelay = delay;
        delay = delayTarget;
        crossfade = 0.0f;
    }
    // Older samples lie above blockStart, so the delay is added and both reads walk downward. One
    // subtraction wraps them, as a delay is shorter than the line.
    int64_t cur = blockStart + delay, prev = blockStart + previousDelay;
    if (cur >= length)
        cur -= length;
    if (prev >= length)
        prev -= length;

    const bool steady = currentGain == g && active == filterTarget && pan == panTarget && crossfade == 1.0f;
    float gainStep = 0.0f, panStep = 0.0f, fadeStep = 0.0f;
    if (!steady) {
        fadeStep = filterTapGlide(crossfade, 1.0f, k);
        gainStep = filterTapGlide(currentGain, g, k);
        panStep = filterTapGlide(pan, panTarget, k);
    }
    const bool ramps = !steady;
    switch (active) {
    case FilterTapSvf::kLowpass:
        if (ramps)
            run<FilterTapSvf::kLowpass, true>(line, cur, prev, length, left, right, frames, f, gainStep, panStep,
                                              fadeStep);
        else
            run<FilterTapSvf::kLowpass, false>(line, cur, prev, length, left, right, frames, f, 0, 0, 0);
        break;
    case FilterTapSvf::kBandpass:
        if (ramps)
            run<FilterTapSvf::kBandpass, true>(line, cur, prev, length, left, right, frames, f, gainStep, panStep,
                                               fadeStep);
        else
            run<FilterTapSvf::kBandpass, false>(line, cur, prev, length, left, right, frames, f, 0, 0, 0);
        break;
    case FilterTapSvf::kHighpass:
        if (ramps)
            run<FilterTapSvf::kHighpass, true>(line, cur, prev, length, left, right, frames, f, gainStep, panStep,
                                               fadeStep);
        else
            run<FilterTapSvf::kHighpass, false>(line, cur, prev, length, left, right, frames, f, 0, 0, 0);
        svf.previousInput = 0.0f;
        break;
    default:
        if (ramps)
            run<FilterTapSvf::kOff, true>(line, cur, prev, length, left, right, frames, f, gainStep, panStep, fadeStep);
        else
            run<FilterTapSvf::kOff, false>(line, cur, prev, length, left, right, frames, f, 0, 0, 0);
        // Keeps the states cleared while no filter runs, so a type chosen later starts from
        // silence.
        svf.clear();
        break;
    }
}

template <int Type, bool Ramps>
void FilterTapDelayTap::run(const float* line, int64_t cur, int64_t prev, int64_t length, float* left, float* right,
                            int frames, float f, float gainStep, float panStep, float fadeStep) noexcept {
    const float d = damping;
    float gainNow = currentGain, panNow = pan, fade = crossfade;
    for (int i = 0; i < frames; ++i) {
        float x = line[cur];
        if constexpr (Ramps)
            x = line[prev] + (x - line[prev]) * fade;
        float y = x;
        if constexpr (Type == FilterTapSvf::kHighpass) {
            y = svf.highpassSample(x, f, d);
        } else if constexpr (Type == FilterTapSvf::kLowpass) {
            svf.lowBandSample(x, f, d);
            y = svf.lowpass;
        } else if constexpr (Type == FilterTapSvf::kBandpass) {
            svf.lowBandSample(x, f, d);
            y = svf.bandpass;
        }
        const float s = y * gainNow;
        // The split is linear and sums to s: with pan 0.25 and s 0.8, left gets 0.6 and right 0.2.
        left[i] += s - s * panNow;
        right[i] += s * panNow;
        if constexpr (Ramps) {
            gainNow += gainStep;
            panNow += panStep;
            fade += fadeStep;
            prev = (prev <= 0 ? length : prev) - 1;
        }
        cur = (cur <= 0 ? length : cur) - 1;
    }
    if constexpr (Ramps) {
        currentGain = gainNow;
        pan = panNow;
        crossfade = fade;
    }
}

} // namespace Vantor::Q6Z
