/*
 * Plays one envelope: parameter changes are turned into stage lengths in ticks, curve factors and
 * levels inside stageMachine, and step moves that machine on by one tick. computeOutput keeps the
 * resulting level in envelopeValue, from which getOutput derives what it publishes. Stage lengths
 * depend on tickScale and syncScale, so a change to either must be followed by updateAll. A
 * per-note voice starts in applyInitialModulation and holds its state one block ahead, while a
 * contextual one waits for the Retrigger parameter or a legato restart.
 */
#include "engine/modules/modulators/ExtendedEnvelopeVoice.h"

#include <algorithm>
#include <cmath>

#include "engine/modules/modulators/EnvelopeCommon.h"

namespace Dvk::Mod {

namespace {
using Vantor::Q6Z::FM6::Fm6Envelope;
// Stage lengths saturate here (far beyond any real envelope, exact as a float step count).
constexpr int64_t kMaxStageTicks = int64_t{1} << 40;
} // namespace

DvkExtendedEnvelope::Voice::Voice(DvkExtendedEnvelope* owner) : ModulatorVoice(owner), envelope(owner) {}

// Multiplies the stage's time by both scales. With 1000 ticks per second, no sync and the default
// limits, Attack at 0.5 is 1875.22 ms and gives 1875 ticks.
int64_t DvkExtendedEnvelope::Voice::lengthOf(int32_t index) const noexcept {
    const double scale = static_cast<double>(tickScale) * static_cast<double>(syncScale);
    return envelopeTicks(scale, envelope->timeMs(index, getModulationValue(index)), kMaxStageTicks);
}

// The factor is applied once per tick, so it depends on how many ticks the stage has. The length
// must be current before this is called.
float DvkExtendedEnvelope::Voice::curveOf(int32_t curveIndex, int64_t length) const noexcept {
    return Vantor::Q6Z::FM6::fm6CurveFactor(getModulationValue(curveIndex), length);
}

void DvkExtendedEnvelope::Voice::updateLength(int32_t index) noexcept {
    Fm6Envelope& e = stageMachine;
    switch (index) {
    case kDelay: e.delaySamples = lengthOf(kDelay); break;
    case kAttack:
        // The length is stored first because the curve on the next line is computed from it; the
        // other curved stages keep the same order.
        e.attackSamples = lengthOf(kAttack);
        e.attackCurve = curveOf(kAttackCurve, e.attackSamples);
        break;
    case kDecay1:
        e.decay1Samples = lengthOf(kDecay1);
        e.decay1Curve = curveOf(kDecay1Curve, e.decay1Samples);
        break;
    case kDecay2:
        e.decay2Samples = lengthOf(kDecay2);
        e.decay2Curve = curveOf(kDecay2Curve, e.decay2Samples);
        break;
    case kRelease:
        e.releaseSamples = lengthOf(kRelease);
        e.releaseCurve = curveOf(kReleaseCurve, e.releaseSamples);
        break;
    default: break;
    }
}

void DvkExtendedEnvelope::Voice::updateCurve(int32_t curveIndex) noexcept {
    Fm6Envelope& e = stageMachine;
    switch (curveIndex) {
    case kAttackCurve: e.attackCurve = curveOf(kAttackCurve, e.attackSamples); break;
    case kDecay1Curve: e.decay1Curve = curveOf(kDecay1Curve, e.decay1Samples); break;
    case kDecay2Curve: e.decay2Curve = curveOf(kDecay2Curve, e.decay2Samples); break;
    case kReleaseCurve: e.releaseCurve = curveOf(kReleaseCurve, e.releaseSamples); break;
    default: break;
    }
}

// Recomputes the five lengths, and through updateLength the four curves with them.
void DvkExtendedEnvelope::Voice::updateAll() noexcept {
    for (int32_t index : {kDelay, kAttack, kDecay1, kDecay2, kRelease})
        updateLength(index);
}

void DvkExtendedEnvelope::Voice::updateSyncScale() noexcept {
    // Set to 1 up front, so that each early return below leaves the envelope unsynchronised and
    // not on an old factor.
    syncScale = 1.0f;
    const float t = envelope->syncSeconds(getModulationValue(kSync));
    if (!(t > 0.0f) || !std::isfinite(t))
        return;
    double total = 0.0;
    for (int32_t index : {kDelay, kAttack, kDecay1, kDecay2, kRelease})
        total += static_cast<double>(envelope->timeMs(index, getModulationValue(index))) * 0.001;
    // Stage times summing to 0 have nothing to stretch: the factor stays 1.
    if (!(total > 0.0) || !std::isfinite(total))
        return;
    // Stages adding up to 4 s against a division of 2 s give 0.5, which halves each length and
    // keeps their proportions. This sets just the factor; the caller applies it with updateAll.
    syncScale = static_cast<float>(static_cast<double>(t) / total);
}

void DvkExtendedEnvelope::Voice::handleParameterChange(int32_t index, float value) noexcept {
    Fm6Envelope& e = stageMachine;
    switch (index) {
    case kDelay:
    case kAttack:
    case kDecay1:
    case kDecay2:
    case kRelease: updateLength(index); break;
    case kDecay1Level: e.decay1Level = value; break;
    case kSustain: e.sustainLevel = value; break;
    case kAttackCurve:
    case kDecay1Curve:
    case kDecay2Curve:
    case kReleaseCurve: updateCurve(index); break;
    case kTimescale:
        // Control ticks per second times the time scale factor, multiplied in double and narrowed
        // once at the end.
        tickScale = static_cast<float>(static_cast<double>(envelope->getSampleRate()) *
                                       static_cast<double>(envelope->getControlRate()) *
                                       static_cast<double>(timescaleFactor(value)));
        updateAll();
        break;
    case kRetrigger:
        if (value > 0.5f)
            startStageMachine();
        else
            Vantor::Q6Z::FM6::release(e);
        break;
    case kMode:
        // Same rounding as legatoMode: from 0.25 is mode 1, from 0.75 is mode 2. NaN fails the
        // comparison and gives 0.
        e.mode = value > 0.0f ? std::min(2, static_cast<int32_t>(2.0f * value + 0.5f)) : 0;
        break;
    case kSync:
        updateSyncScale();
        updateAll();
        break;
    default: break;
    }
}

void DvkExtendedEnvelope::Voice::start() noexcept {
    // A voice object is used again for later notes, so state from the last one is cleared here.
    // This precedes the base class start so that nothing set by that call is overwritten.
    stageMachine = Fm6Envelope{};
    tickScale = 1.0f;
    syncScale = 1.0f;
    released = false;
    envelopeValue = 0.0f;
    ahead.reset();
    ModulatorVoice::start();
}

bool DvkExtendedEnvelope::Voice::isFinished() const noexcept {
    // A contextual voice lives on after its release, waiting for the next trigger.
    return (released && !isContextual()) || finished;
}

void DvkExtendedEnvelope::Voice::startStageMachine() noexcept {
    released = false;
    Vantor::Q6Z::FM6::start(stageMachine);
    // The step that gives the level at the start: the next tick gives the level a block later.
    step();
}

float DvkExtendedEnvelope::Voice::startAhead() noexcept {
    // Two steps in all: startStageMachine takes the one for the level at the start, and the one
    // below gives the level a block later, which is the value returned.
    startStageMachine();
    return step();
}

void DvkExtendedEnvelope::Voice::noteOff(int32_t channel_, int32_t note_, int32_t velocity_) noexcept {
    ModulatorVoice::noteOff(channel_, note_, velocity_);
    // A contextual voice is released by Retrigger going to 0, so a note-off that arrives here must
    // not end it.
    if (!isContextual())
        Vantor::Q6Z::FM6::release(stageMachine);
}

void DvkExtendedEnvelope::Voice::setLegatoNote(int32_t note_, int32_t velocity_, bool restored) noexcept {
    setNote(note_, velocity_);
    const int32_t mode =
        getNumModulationValues() > kTrueLegatoRetrigger ? legatoMode(getModulationValue(kTrueLegatoRetrigger)) : 0;
    if (!legatoRestarts(mode, restored))
        return;
    // The contextual voice takes one step and leaves the next to its tick; a per-note voice takes
    // both now, to stay a block ahead as it was before the restart.
    if (isContextual())
        startStageMachine();
    else
        startAhead();
}

void DvkExtendedEnvelope::Voice::applyInitialModulation() noexcept {
    ModulatorVoice::applyInitialModulation();
    // Started after the base class has applied the initial values, because the stage machine runs
    // on the lengths and levels in place at that moment.
    if (!isContextual())
        ahead.started(startAhead());
}

bool DvkExtendedEnvelope::Voice::startAmplitude() noexcept {
    // Has an effect just between the start and the first tick, since take clears the mark that
    // layerTicks copies.
    ahead.layerTicks();
    return false;
}

void DvkExtendedEnvelope::Voice::setTempo(float /*bpm*/) noexcept {
    // The argument is unused: syncSeconds asks the module for the tempo. The factor must be
    // renewed before the lengths that are built from it.
    updateSyncScale();
    updateAll();
}

void DvkExtendedEnvelope::Voice::computeOutput() noexcept {
    // On success take has already written the value into envelopeValue, and the state must not
    // advance a second time.
    if (ahead.take(envelopeValue))
        return;
    envelopeValue = step();
}

float DvkExtendedEnvelope::Voice::step() noexcept {
    Fm6Envelope& e = stageMachine;
    // Sustain has no countdown: the level is read afresh at each tick, so a moved Sustain
    // parameter is followed at once.
    if (e.stage == Fm6Envelope::kSustain)
        return e.sustainLevel;
    int64_t n = e.remaining;
    if (n < 0) {
        // Tested before nextStage, which changes the stage. A release that has run out ends the
        // voice unless loop mode is on and the gate is still open.
        if (e.stage == Fm6Envelope::kRelease && !(e.mode == Fm6Envelope::kModeLoop && e.gate))
            released = true;
        Vantor::Q6Z::FM6::nextStage(e);
        if (e.stage == Fm6Envelope::kSustain)
            return e.sustainLevel;
        n = e.remaining;
    }
    // Counts down to the target: with target 1, increment 0.25, curve 1 and n = 4, successive
    // steps give 0, 0.25, 0.5, 0.75 and exactly 1 at n = 0. The next call then finds -1 and
    // changes stage. A curve other than 1 rescales the increment at each tick and so bends the
    // line.
    const float level = e.target - static_cast<float>(n) * e.increment;
    e.level = level;
    e.increment *= e.curve;
    e.remaining = n - 1;
    return level;
}

// Reads the state without advancing it, so outputs may be fetched in any order or repeatedly
// within a tick.
float DvkExtendedEnvelope::Voice::getOutput(int32_t output) noexcept {
    switch (output) {
    case 0: return envelopeValue;
    // Scales the stage number by a fifth, so stage 2 is published as 0.4.
    case 1: return static_cast<float>(stageMachine.stage) / 5.0f;
    case 2: return 1.0f - envelopeValue;
    default: return 0.0f;
    }
}

} // namespace Dvk::Mod
