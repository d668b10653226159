#pragma once
// The timing object handed to the toolkit's animator for value animations (the animated
// scrolling of lists). Unlike a plain timing function, which reports a 0..1 progress, it
// reports the animated value itself: the animator passes it to the target's tick, which applies
// it directly (for a list, as its scroll-bar value).
//
// The value at `elapsed` milliseconds is from + (to - from) * easing(t), t = elapsed / duration
// limited to 1. The animation is done once `elapsed` reaches the duration. The animator owns
// the object once handed over. A duration of 0 is outside its use (nothing creates one).
//
// Threading: main (editor) thread only.

#include <cstdint>

#include "framework/gui/toolkit/Animator.h"

namespace Halvern {

class AnimationEffect : public zorv::gui::Animation::ITimingFunction {
public:
    using Easing = float (*)(float);

    AnimationEffect(float from, float to, Easing easing, uint32_t durationMs)
        : from(from), to(to), easing(easing), duration(durationMs) {}

    float getPosition(uint32_t milliseconds) override;
    bool isDone(uint32_t milliseconds) override;

    // The scrolling list's easing: 1 - 2^(-10 t) (an exponential ease-out), exactly 1 at t = 1.
    static float easeOutExpo(float t);

private:
    float from;
    float to;
    Easing easing;
    uint32_t duration;
};

} // namespace Halvern
