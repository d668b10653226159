#include "dsp/core/helpers/ParameterRamp.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

// max(2 ulp of t, 1 % of the distance): the ulp is taken toward 2t, so it is 0 for t = 0.
float toleranceFor(float t, float v) noexcept {
    const float u = std::nextafter(t, 2.0f * t);
    return std::max(2.0f * std::fabs(u - t), 0.01f * std::fabs(t - v));
}

} // namespace

ParameterRamp::ParameterRamp(float initial) noexcept : current(initial), goal(initial) { updateCoefficient(); }

void ParameterRamp::reset(float v) noexcept {
    current = goal = v;
    settled = true;
    step = &ParameterRamp::idleStep;
}

void ParameterRamp::setSampleRate(float rate) noexcept {
    sampleRate = rate;
    updateCoefficient();
}

void ParameterRamp::setRampTime(float milliseconds) noexcept {
    rampTime = milliseconds;
    updateCoefficient();
}

void ParameterRamp::updateCoefficient() noexcept {
    // A ramp shorter than one step jumps to its target in one step: a ramp time or rate of 0 would
    // give an infinite coefficient and a NaN value, and a coefficient above 1 overshoots the target
    // (above 2 it never arrives).
    const float steps = rampTime / 1000.0f * sampleRate;
    rampCoefficient = steps > 1.0f ? 1.0f / steps : 1.0f;
}

void ParameterRamp::setTarget(float t) noexcept {
    if (t == goal)
        return;
    goal = t;
    tolerance = toleranceFor(t, current);
    if (std::fabs(t - current) <= tolerance) {
        current = t;
        settled = true;
        step = &ParameterRamp::idleStep;
    } else {
        settled = false;
        step = &ParameterRamp::rampStep;
    }
}

void ParameterRamp::rampStep() noexcept {
    current += (goal - current) * rampCoefficient;
    settled = tolerance >= std::fabs(goal - current);
    if (settled) {
        current = goal;
        step = &ParameterRamp::idleStep;
    }
}

void ParameterRamp::updateTolerance() noexcept { tolerance = toleranceFor(goal, current); }

void ParameterRamp::updateSettled() noexcept { settled = tolerance >= std::fabs(goal - current); }

} // namespace Vantor::Q6Z
