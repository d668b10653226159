/*
 * Sets up the ramps that step and stepRun play, and advances four envelopes at once when no stage
 * change is near. A ramp is stored as target, increment and steps remaining, and its level is
 * computed back from the target, so it lands on the target when remaining reaches 0. The next step
 * then finds remaining below 0 and calls nextStage, which starts from the level reached.
 */
#include "dsp/instruments/fm6/Fm6Envelope.h"

#include "dsp/core/kernels/VSimd.h"

#include <cmath>

namespace Vantor::Q6Z::FM6 {

namespace {

// A ramp to `to` over `length` steps with the curve factor; a length of 0 jumps there.
void enter(Fm6Envelope& e, float to, int64_t length, float curve) noexcept {
    e.target = to;
    e.curve = curve;
    e.remaining = length;
    if (length != 0) {
        // From 0 to 1 over 4 steps the increment is 0.25 and the levels are 0, 0.25, 0.5, 0.75, 1:
        // the start level is played too, so a ramp takes length + 1 steps.
        e.increment = (to - e.level) / static_cast<float>(length);
    } else {
        e.level = to;
        e.increment = 0.0f;
    }
}

} // namespace

float fm6CurveFactor(float amount, int64_t length) noexcept {
    // Written as a negation so that NaN also gives a straight line.
    if (!(amount > 0.0f))
        return 1.0f;
    // Keeps the factor at 0.75 or more for amounts up to 1 and keeps a zero length out of the
    // division below. With amount 1, 400 steps give 0.9375.
    if (length <= 100)
        return 1.0f - 0.25f * amount;
    return 1.0f - (100.0f / static_cast<float>(length)) * 0.25f * amount;
}

void start(Fm6Envelope& e) noexcept {
    e.gate = true;
    restart(e);
}

void restart(Fm6Envelope& e) noexcept {
    // Must precede enter, which takes its slope from the current level.
    e.level = 0.0f;
    e.target = 0.0f;
    e.increment = 0.0f;
    e.remaining = 0;
    if (e.delaySamples != 0) {
        e.stage = Fm6Envelope::kDelay;
        e.target = 0.0f;
        e.increment = 0.0f;
        e.remaining = e.delaySamples;
        e.curve = 1.0f;
        return;
    }
    e.stage = Fm6Envelope::kAttack;
    enter(e, 1.0f, e.attackSamples, e.attackCurve);
}

void nextStage(Fm6Envelope& e) noexcept {
    switch (e.stage) {
    case Fm6Envelope::kDelay:
        e.stage = Fm6Envelope::kAttack;
        enter(e, 1.0f, e.attackSamples, e.attackCurve);
        break;
    case Fm6Envelope::kAttack:
        e.stage = Fm6Envelope::kDecay1;
        enter(e, e.decay1Level, e.decay1Samples, e.decay1Curve);
        break;
    case Fm6Envelope::kDecay1:
        e.stage = Fm6Envelope::kDecay2;
        enter(e, e.sustainLevel, e.decay2Samples, e.decay2Curve);
        break;
    case Fm6Envelope::kDecay2:
        // Only this mode holds; the others go straight on to the release.
        if (e.mode == Fm6Envelope::kModeDadsr) {
            e.stage = Fm6Envelope::kSustain;
            e.target = e.sustainLevel;
            e.increment = (e.sustainLevel - e.level) * 0.5f;
            e.remaining = 2;
            e.curve = 1.0f;
        } else {
            e.stage = Fm6Envelope::kRelease;
            enter(e, 0.0f, e.releaseSamples, e.releaseCurve);
        }
        break;
    case Fm6Envelope::kRelease:
        if (e.mode == Fm6Envelope::kModeLoop && e.gate) {
            restart(e);
        } else {
            e.target = 0.0f;
            // 1/64 of what is left, matching the 64 steps below.
            e.increment = (0.0f - e.level) * 0.015625f;
            e.remaining = 64;
            e.curve = 1.0f;
        }
        break;
    default:
        break; // sustain holds; stage numbers above 5 do nothing
    }
}

void release(Fm6Envelope& e) noexcept {
    // A one-shot keeps its stage and only loses its gate.
    if (e.mode != Fm6Envelope::kModeOneShot) {
        e.stage = Fm6Envelope::kRelease;
        enter(e, 0.0f, e.releaseSamples, e.releaseCurve);
    }
    e.gate = false;
}

void forceRelease(Fm6Envelope& e, int32_t samples) noexcept {
    e.stage = Fm6Envelope::kRelease;
    enter(e, 0.0f, samples, 1.0f);
    // With the gate off, a looping envelope does not restart when this ramp ends.
    e.gate = false;
}

// In sustain, step does not ramp, so only a length of 0 changes the level there.
void setSegment(Fm6Envelope& e, int64_t samples, float to, float curve) noexcept {
    enter(e, to, samples, curve);
}

bool stepRunFour(Fm6Envelope* envelopes, float (*levels)[4], int count) noexcept {
    using Lanes = Halvern::Dsp::VSimd<float, 4>;
    alignas(16) float target[4], increment[4], curve[4], remaining[4];
    bool ramping[4];
    for (int e = 0; e < 4; ++e) {
        const Fm6Envelope& env = envelopes[e];
        ramping[e] = env.stage != Fm6Envelope::kSustain;
        // Checked before anything is written back, so the caller can step all four singly after a
        // false.
        if (ramping[e] && (env.remaining < count || env.remaining >= (int64_t{1} << 24)))
            return false;
        // A sustaining lane gets a zero increment, so its level stays put however far its count
        // falls.
        target[e] = ramping[e] ? env.target : env.level;
        increment[e] = ramping[e] ? env.increment : 0.0f;
        curve[e] = ramping[e] ? env.curve : 1.0f;
        remaining[e] = ramping[e] ? static_cast<float>(env.remaining) : 0.0f;
    }
    const Lanes t = Lanes::load(target), c = Lanes::load(curve);
    Lanes i = Lanes::load(increment), n = Lanes::load(remaining), level;
    for (int k = 0; k < count; ++k) {
        // Level first, then increment and count, the same order as in step.
        level = t - n * i;
        i *= c;
        n -= Lanes(1.0f);
        level.store(levels[k]);
    }
    for (int e = 0; e < 4; ++e) {
        if (!ramping[e])
            continue;
        Fm6Envelope& env = envelopes[e];
        env.level = level[e];
        env.increment = i[e];
        env.remaining -= count;
    }
    return true;
}


} // namespace Vantor::Q6Z::FM6
