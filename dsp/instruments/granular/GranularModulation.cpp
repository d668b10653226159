/*
 * Computes the modulation of a granular voice: matrix offsets, skewed random draws and LFO output.
 * The matrix reads sources and slot amounts from the upper part of one 96-entry array and adds its
 * results into the first 72 entries, so both must be stored before it runs. An LFO is started with
 * shape, rate, delay and ramp, then ticked once per control step; phase, fade and random values
 * carry over between ticks.
 */
#include "dsp/instruments/granular/GranularModulation.h"

#include "dsp/core/base/Q6Random.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::Granular {

void applyModulationMatrix(ModulationTargetHandler& values, const GranularModulationSlot* slots, int count) noexcept {
    // Clears the target offsets alone; the sources and amounts above them are this pass's input
    // and must survive.
    for (int i = 0; i < ModulationTargetHandler::kSourceBase; ++i)
        values.modulation[i] = 0.0f;
    static constexpr float kScales[3] = {1.0f, 0.1f, 0.01f};
    for (int k = 0; k < count; ++k) {
        const GranularModulationSlot& slot = slots[k];
        if (!slot.enabled || slot.source <= 0 || slot.source > 15)
            continue;
        if (slot.target < 0 || slot.target >= ModulationTargetHandler::kSourceBase)
            continue;
        float v = slot.minimum + (slot.maximum - slot.minimum) * values.source(slot.source);
        switch (slot.type) {
        case 1: v = -v; break;
        case 2: v = 2.0f * v - 1.0f; break;
        case 3: v = v - 1.0f; break;
        default: break;
        }
        // k counts from 0 and the amounts fill entries 88..95, so count must not exceed 8.
        const float amount = values.modulation[ModulationTargetHandler::kAmountBase + k];
        // Slots with the same target add up. Amount 0.5 at scale 1 with v = 0.8 contributes 0.5 *
        // 0.1 * 0.8 = 0.04.
        values.modulation[slot.target] += amount * kScales[std::clamp(slot.scale, 0, 2)] * v;
    }
}

float granularRandomDraw(float skewRow, bool boolean) noexcept {
    const float h = skewRow < 0.0f ? -1.0f : 2.0f * std::min(skewRow, 1.0f) - 1.0f;
    const float u = fastRandomUnipolar();
    float v = 0.0f;
    // The skew blends a straight line with a quartic: for u = 0.5, h = 1 gives 0.9375, h = 0 gives
    // 0.5 and h = -1 gives 0.0625.
    if (h > 0.0f) {
        const float w = 1.0f - u;
        v = u * (1.0f - h) + h * (1.0f - w * w * w * w);
    } else {
        v = u * (1.0f + h) - h * u * u * u * u;
    }
    if (boolean)
        v = v < 0.5f ? 0.0f : 1.0f;
    return v;
}

// The random shapes draw from the library's generator (0..1), which is real-time safe.
void GranularLfo::drawRandom() noexcept {
    previousRandom = currentRandom;
    currentRandom = fastRandomUnipolar();
}

void GranularLfo::setShape(int value) noexcept {
    const int before = shape;
    shape = std::clamp(value, 0, 7);
    if (shape != before && (shape == kRnd1 || shape == kRnd2))
        drawRandom();
}

void GranularLfo::setRate(float cyclesPerTick) noexcept {
    // The phase spans 2 units per cycle. The cap keeps the increment at 1 or less, so the single
    // subtraction in tick() is enough to wrap.
    increment = 2.0f * std::min(cyclesPerTick, 0.5f);
}

void GranularLfo::start(int shapeValue_, bool oneShotOn, float cyclesPerTick, int delay, int ramp) noexcept {
    phase = -1.0f;
    finished = false;
    fadeLevel = 0.0f;
    scale = 1.0f;
    offset = 0.0f;
    depth = 1.0f;
    shape = std::clamp(shapeValue_, 0, 7);
    if (shape == kRnd1 || shape == kRnd2)
        drawRandom();
    oneShot = oneShotOn;
    setRate(cyclesPerTick);
    delayTicks = std::max(delay, 0);
    if (ramp <= 0) {
        fadeLevel = 1.0f;
        fadeStep = 0.0f;
    } else {
        fadeStep = 1.0f / static_cast<float>(ramp);
    }
}

float GranularLfo::shapeValue(float b) const noexcept {
    const float d = 1.0f - std::fabs(b);
    switch (shape) {
    // A parabola stands in for the sine: b = -0.5 gives the peak 1, b = 0.5 gives 0.
    case kSine: return 0.5f - 2.0f * b * d;
    case kTriangle: return d;
    case kRampUp: return (b + 1.0f) * 0.5f;
    case kRampDown: return 1.0f - (b + 1.0f) * 0.5f;
    case kSquare: return b < 0.0f ? 0.0f : 1.0f;
    case kRnd1: return currentRandom;
    case kRnd2: return currentRandom + (previousRandom - currentRandom) * (1.0f - b) * 0.5f;
    default: {
        const int count = std::clamp(static_cast<int>(stepCount), 2, 16);
        // With 4 steps, b = 0.25 gives 1.25 * 4 * 0.5 = 2.5, so step 2.
        const int index = static_cast<int>((b + 1.0f) * static_cast<float>(count) * 0.5f);
        return steps[std::clamp(index, 0, count - 1)];
    }
    }
}

float GranularLfo::tick() noexcept {
    if (delayTicks > 0) {
        --delayTicks;
        return 0.0f;
    }
    float b = phase;
    if (b >= 1.0f) {
        if (oneShot)
            finished = true;
        b -= 2.0f;
        if (shape == kRnd1 || shape == kRnd2)
            drawRandom();
    }
    phase = b + increment;
    // A finished one-shot repeats its last output while the phase runs on, so clearing the flag
    // resumes at the running phase.
    if (finished)
        return lastOutput;
    const float e = shapeValue(b);
    const float out = (e * scale + offset) * depth * fadeLevel;
    lastOutput = out;
    fadeLevel += fadeStep;
    if (fadeLevel > 1.0f) {
        fadeLevel = 1.0f;
        fadeStep = 0.0f;
    }
    return out;
}

} // namespace Vantor::Q6Z::Granular
