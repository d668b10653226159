/*
 * Steps an envelope one sample at a time as a small state machine. `enter` sets up a stage's
 * target, curve and step, and `next` counts its samples down and calls `enter` for the following
 * stage. Sustain has no countdown, so it lasts until `noteOff` or a new `start`. A new object is
 * finished and gives 0 until `start` is called.
 */
#include "engine/modules/effects/convolution/ImpulseEnvelope.h"

namespace Dvk::Conv {

namespace {

// Equal to 1 - (1 - t)^3, so 0 and 1 stay where they are and 0.5 gives 0.875.
float cubicRise(float t) noexcept {
    return t * t * t - 3.0f * t * t + 3.0f * t;
}

} // namespace

float variableShaper(float x, float curve) noexcept {
    return (1.0f - curve) * x + curve * cubicRise(cubicRise(x));
}

void ImpulseEnvelope::start() noexcept {
    enter(kAttack, 0.0f);
}

void ImpulseEnvelope::noteOff() noexcept {
    if (stage == kFinished)
        return;
    if (shape.release > 0)
        enter(kRelease, value);
    else
        enter(kFinished, 0.0f);
}

// Sets a stage up from `from`; stages of length 0 hand over to the next at once, their target
// reached.
void ImpulseEnvelope::enter(Stage next, float from) noexcept {
    for (;;) {
        stage = next;
        startValue = value = from;
        int32_t length = 0;
        switch (stage) {
        case kAttack: target = 1.0f; curve = shape.attackCurve; length = shape.attack; break;
        case kHold: target = 1.0f; curve = 0.0f; length = shape.hold; break;
        case kDecay: target = shape.sustain; curve = shape.decayCurve; length = shape.decay; break;
        case kSustain: value = shape.sustain; return;
        case kRelease: target = 0.0f; curve = shape.decayCurve; length = shape.release; break;
        case kFinished: value = 0.0f; return;
        }
        if (length > 0) {
            remaining = length;
            step = 1.0f / static_cast<float>(length);
            return;
        }
        from = target;
        // Relies on the order of the Stage enumerators.
        next = stage == kRelease ? kFinished : static_cast<Stage>(stage + 1);
    }
}

float ImpulseEnvelope::next() noexcept {
    if (stage == kFinished)
        return 0.0f;
    if (stage == kSustain)
        return shape.sustain;
    --remaining;
    // Counted down before use, so a stage of 4 samples gives x = 0.25, 0.5, 0.75, 1 and its last
    // sample lands on the target.
    const float x = 1.0f - static_cast<float>(remaining) * step;
    value = startValue + (target - startValue) * variableShaper(x, curve);
    if (remaining <= 0) {
        const float reached = value;
        enter(stage == kRelease ? kFinished : static_cast<Stage>(stage + 1), reached);
        value = reached;
        return reached;
    }
    return value;
}

} // namespace Dvk::Conv
