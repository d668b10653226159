#pragma once
// Vantor::Q6Z::FM6::Fm6Envelope: the six-stage envelope of the six-operator FM instrument,
// also driven (once per control tick) by the engine's extended envelope module.
//
// Stages: 0 delay (holds 0), 1 attack (to 1), 2 decay 1 (to decay1Level), 3 decay 2 (to
// sustainLevel), 4 sustain, 5 release (to 0). Each stage is a ramp over a whole number of
// steps with a per-stage curve factor; modes 0 "DADSR" (holds at sustain), 1 "LOOP" (starts
// again after the release while the gate is on), 2 "ONE-SHOT" (runs through once, ignores
// release).
//
// A plain value record with free-standing operations: the owner writes the settings fields
// (lengths in steps, levels, curve factors, mode) and performs the step itself (`step`, or its
// own inline copy), calling nextStage when `remaining` falls below 0. The stage machine has no
// terminal flag: after the release it keeps ramping whatever is left to 0 in 64-step ramps.
//
// Threading: one envelope belongs to one voice and is touched only by the thread that renders
// it; nothing allocates or locks.

#include <cstdint>

namespace Vantor::Q6Z::FM6 {

struct Fm6Envelope {
    // State (written by the operations and the step).
    float level = 0.0f;
    float target = 0.0f;
    float increment = 0.0f;
    float curve = 1.0f;
    int64_t remaining = 0;
    int32_t stage = 0;
    // Settings (written by the owner).
    int64_t delaySamples = 0;
    int64_t attackSamples = 0;
    int64_t decay1Samples = 0;
    int64_t decay2Samples = 0;
    int64_t releaseSamples = 0;
    float sustainLevel = 0.0f;
    float decay1Level = 0.0f;
    float attackCurve = 1.0f;
    float decay1Curve = 1.0f;
    float decay2Curve = 1.0f;
    float releaseCurve = 1.0f;
    int32_t mode = 0;
    bool gate = false;

    static constexpr int32_t kDelay = 0;
    static constexpr int32_t kAttack = 1;
    static constexpr int32_t kDecay1 = 2;
    static constexpr int32_t kDecay2 = 3;
    static constexpr int32_t kSustain = 4;
    static constexpr int32_t kRelease = 5;
    static constexpr int32_t kModeDadsr = 0;
    static constexpr int32_t kModeLoop = 1;
    static constexpr int32_t kModeOneShot = 2;
};

// The curve factor of a stage of `length` steps with the curve amount `amount` (0..1; a
// negative or non-finite amount is a straight line): 1 - amount / 4 for at most 100 steps,
// else 1 - (100 / length) x amount / 4.
float fm6CurveFactor(float amount, int64_t length) noexcept;

// Note-on: gate on, then restart.
void start(Fm6Envelope& envelope) noexcept;
// From level 0 into the delay (when it has a length) or the attack, gate untouched.
void restart(Fm6Envelope& envelope) noexcept;
// Sets up the stage after the current one (called when `remaining` fell below 0).
void nextStage(Fm6Envelope& envelope) noexcept;
// Note-off: into the release from the current level (not in "ONE-SHOT"); clears the gate.
void release(Fm6Envelope& envelope) noexcept;
// Into the release over `samples` steps in a straight line, whatever the mode; clears the gate.
void forceRelease(Fm6Envelope& envelope, int32_t samples) noexcept;
// A ramp from the current level to `target` over `samples` steps, stage unchanged.
void setSegment(Fm6Envelope& envelope, int64_t samples, float target, float curve) noexcept;

// One step: nothing in stage 4; otherwise nextStage when `remaining` is below 0 (and nothing
// more when that entered stage 4), then level = target - remaining x increment, increment x=
// curve, remaining -= 1. Answers the level.
inline float step(Fm6Envelope& envelope) noexcept {
    if (envelope.stage == Fm6Envelope::kSustain)
        return envelope.level;
    if (envelope.remaining < 0) {
        nextStage(envelope);
        if (envelope.stage == Fm6Envelope::kSustain)
            return envelope.level;
    }
    const int64_t n = envelope.remaining;
    const float i = envelope.increment;
    envelope.level = envelope.target - static_cast<float>(n) * i;
    envelope.increment = i * envelope.curve;
    envelope.remaining = n - 1;
    return envelope.level;
}

// `count` steps, level n written to levels[n x stride]: what `step` gives one at a time. A held
// sustain fills its level; a ramp that does not end within the run skips the stage checks.
inline void stepRun(Fm6Envelope& envelope, float* levels, int stride, int count) noexcept {
    if (envelope.stage == Fm6Envelope::kSustain) {
        for (int n = 0; n < count; ++n)
            levels[n * stride] = envelope.level;
        return;
    }
    if (envelope.remaining < count) {
        for (int n = 0; n < count; ++n)
            levels[n * stride] = step(envelope);
        return;
    }
    const float target = envelope.target;
    const float curve = envelope.curve;
    int64_t remaining = envelope.remaining;
    float increment = envelope.increment;
    float level = envelope.level;
    for (int n = 0; n < count; ++n) {
        level = target - static_cast<float>(remaining) * increment;
        increment *= curve;
        --remaining;
        levels[n * stride] = level;
    }
    envelope.level = level;
    envelope.increment = increment;
    envelope.remaining = remaining;
}

// Four envelopes (`envelopes[0..3]`) over `count` steps as one 4-lane vector, level n of envelope
// e to levels[n][e], when none of them changes stage within the run: a sustaining one holds its
// level, a ramping one takes the steps `step` takes, with its remaining steps counted down in
// floats (exact while below 2^24). False, with nothing stepped, when one would change stage.
bool stepRunFour(Fm6Envelope* envelopes, float (*levels)[4], int count) noexcept;

} // namespace Vantor::Q6Z::FM6
