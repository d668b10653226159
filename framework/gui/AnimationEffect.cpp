/*
 * Turns elapsed milliseconds into an eased value between two ends.
 */
#include "framework/gui/AnimationEffect.h"

#include <algorithm>
#include <cmath>

namespace Halvern {

float AnimationEffect::getPosition(uint32_t milliseconds) {
    const float t = std::min(1.0f, static_cast<float>(milliseconds) / static_cast<float>(duration));
    return from + (to - from) * easing(t);
}

bool AnimationEffect::isDone(uint32_t milliseconds) {
    return duration <= milliseconds;
}

float AnimationEffect::easeOutExpo(float t) {
    // The formula alone would end at 1 - 2^-10, about 0.999, so the last value is set exactly.
    return t >= 1.0f ? 1.0f : 1.0f - std::pow(2.0f, -10.0f * t);
}

} // namespace Halvern
