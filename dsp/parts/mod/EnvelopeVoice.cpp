/*
 * Runs one envelope for one note as a chain of segments. start fixes the velocity gain and key
 * scaling and enters the attack; tick then advances the phase and calls enterStage whenever a
 * segment runs out. Stage lengths and levels are read from the shared EnvelopeParams at stage
 * entry, and update re-reads them when the change counter has moved. Because a segment is stored
 * as target plus distance times phase, each new one can begin at the level already reached.
 */
#include "dsp/parts/mod/EnvelopeVoice.h"

#include <algorithm>
#include <cmath>

#include "dsp/parts/mod/EnvelopeParams.h"
#include "dsp/parts/mod/EnvelopeTime.h"

namespace Vantor::Q6Z {

namespace {

// At full bend the phase multiplier over a whole segment is 10,000 or its inverse.
constexpr float kEnvelopeBend = 9.21034f; // ln 10,000

} // namespace

// v1 is velocity minus 1, so full velocity leaves the stored time unchanged. The raw time is
// handed out before the minimum and the limits apply, which lets the caller recognise a stage set
// to zero. Each call uses up the pending minimum of the params.
float EnvelopeVoice::stageLength(int block, int offsetStage, bool useSync, float* rawTime) noexcept {
    const EnvelopeParams::StageBlock& b = params->blocks[block];
    float t = v1 * b.timeVelocity + b.time + offsets[offsetStage];
    if (rawTime != nullptr)
        *rawTime = t;
    t = std::min(std::max(t, params->takeMinimumTime()), 1.0f);
    float length = envelopeTimeCurve(t, 100.0f) * params->sampleRate * timeScale;
    if (useSync && params->tempoSync)
        length *= params->syncScale;
    return length;
}

void EnvelopeVoice::setSegment(float h, float curve) noexcept {
    const float c = (0.5f - curve) * 2.0f;
    // Close to straight, the bent formula would approach 0 / 0, so curves from about 0.475 to
    // 0.525 use a plain ramp.
    if (c >= -0.05f && c <= 0.05f) {
        phaseMultiplier = 1.0f;
        phaseIncrement = -1.0f / h;
        return;
    }
    const float a = -kEnvelopeBend * c;
    // Chosen so that h steps take the phase from 1 to exactly 0. With curve 0.25 and h = 100, a is
    // about -4.605, the multiplier 0.955 and the increment -0.000455: a fast start that flattens
    // out. Curves above 0.5 start slowly instead.
    phaseMultiplier = std::exp(a / h);
    phaseIncrement = (phaseMultiplier - 1.0f) / (std::exp(-a) - 1.0f);
}

float EnvelopeVoice::stageTarget(int stage) const noexcept {
    if (stage == EnvelopeParams::kAttack)
        return params->blocks[EnvelopeParams::kAttack].level * gain;
    if (stage == EnvelopeParams::kHold)
        return params->blocks[EnvelopeParams::kHold].level * gain;
    // Decay and later stages aim at the sustain level, squared after the velocity part: level 0.8,
    // velocity 0.5 and sustainVelocity 0.4 give 0.6, then 0.36, before the gain.
    float s = params->sustainLevel + v1 * params->sustainVelocity;
    s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s * s);
    return s * gain;
}

void EnvelopeVoice::finish() noexcept {
    stageIndex = kFinished;
    target = distance = 0.0f;
    // Phase 1 with increment 0 never falls below 0, so further ticks stay here at level 0.
    phase = phaseMultiplier = 1.0f;
    phaseIncrement = 0.0f;
}

// Fades from the current level, whatever stage was running, so a release does not jump. A repeated
// release starts a new full-length fade from the level left.
void EnvelopeVoice::releasePath(int stage) noexcept {
    stageIndex = stage;
    gate = 0.0f;
    if (phase < 0.0f)
        phase = 0.0f;
    const float now = target + distance * phase;
    // Written as a negation so that a NaN level also ends the envelope.
    if (!(now > 0.0f)) {
        finish();
        return;
    }
    target = 0.0f;
    distance = now;
    phase = 1.0f;
    // Must precede stageLength, which multiplies by timeScale; from here the release key tracking
    // replaces the general one.
    timeScale = std::exp(keyValue * params->releaseKeyTracking);
    const float h = std::max(1.0f, stageLength(stage, stage, true));
    setSegment(h, params->blocks[stage].curve);
}

void EnvelopeVoice::enterStage(int stage) noexcept {
    if (params == nullptr || stage >= kFinished || stage < 0) {
        finish();
        return;
    }
    stageIndex = stage;
    if (stage <= EnvelopeParams::kDecay) {
        float raw = 0.0f;
        const float h = stageLength(stage, stage, true, &raw);
        if (stage == EnvelopeParams::kHold && raw <= 0.0f) {
            enterStage(EnvelopeParams::kDecay);
            return;
        }
        // The finished stage's target, not its slightly overshot level, is the starting point.
        float startLevel = target;
        const float next = stageTarget(stage);
        float length = h;
        // A length of 0.999 makes the next tick cross 0 and move on. The attack also begins part
        // of the way up: h = 0 starts at the target, h = 0.5 a quarter of the way from it.
        if (h < 1.0f) {
            length = 0.999f;
            if (stage == EnvelopeParams::kAttack)
                startLevel += (next - startLevel) * (1.0f - h) * (1.0f - h);
        }
        target = next;
        distance = startLevel - next;
        phase = 1.0f;
        setSegment(length, params->blocks[stage].curve);
        return;
    }
    if (stage == EnvelopeParams::kSustainSlope) {
        // A held voice ignores ordinary releases, so it goes from decay into the release by
        // itself.
        if (hold) {
            releasePath(EnvelopeParams::kRelease);
            return;
        }
        const float L = target;
        const float f = params->blocks[EnvelopeParams::kSustainSlope].level;
        // A silent sustain with no slope has nothing to hold and falls through to the release,
        // which finishes at once.
        if (L > 0.0f || f >= 0.0f) {
            phase = 1.0f;
            if (f < 0.0f) {
                distance = 0.0f;
                phaseMultiplier = 1.0f;
                phaseIncrement = 0.0f;
            } else {
                target = f;
                distance = L - f;
                // The slope borrows decay's time offset and ignores tempo sync.
                const float h =
                    std::max(1.0f, stageLength(EnvelopeParams::kSustainSlope, EnvelopeParams::kDecay, false));
                setSegment(h, params->blocks[EnvelopeParams::kSustainSlope].curve);
            }
            return;
        }
        releasePath(EnvelopeParams::kRelease);
        return;
    }
    releasePath(stage);
}

float EnvelopeVoice::start(EnvelopeParams& block, float v, float key) noexcept {
    params = &block;
    seen = block.changeCounter;
    v1 = v - 1.0f;
    const float m = block.velocityMinimum;
    // Modes 1 to 5 rise from m at velocity 0 to 1 at full velocity, while mode 0 falls from 1 to
    // m. Mode 2 at velocity 0.5 with m = 0.0631 has u = 0.375 and a gain near 0.414. Any other
    // mode keeps the previous gain.
    switch (block.velocityMode) {
    case 0: gain = (1.0f - v * v) + v * v * m; break;
    case 1: gain = v + (1.0f - v) * m; break;
    case 2: {
        const float u = (v * v + v) * 0.5f;
        gain = u + (1.0f - u) * m;
        break;
    }
    case 3: gain = v * v + (1.0f - v * v) * m; break;
    case 4: gain = v * v * v + (1.0f - v * v * v) * m; break;
    case 5: gain = std::exp((1.0f - v) * block.velocityExponent); break;
    default: break;
    }
    delay = block.delaySamples;
    clearedAtStart = 0.0f;
    timeScale = std::exp(block.keyTracking * key);
    keyValue = key;
    // Cleared on each start, so setHold has to be called afterwards.
    hold = false;
    gate = 1.0f;
    target = gain * block.initialLevel;
    distance = 0.0f;
    phase = 1.0f;
    enterStage(EnvelopeParams::kAttack);
    return level();
}

void EnvelopeVoice::release(bool force) noexcept {
    if (hold && !force)
        return;
    offsets[5] = 0.0f;
    enterStage(force ? EnvelopeParams::kQuickRelease : EnvelopeParams::kRelease);
}

void EnvelopeVoice::update() noexcept {
    if (params == nullptr || params->changeCounter == seen)
        return;
    // A sustaining voice keeps its level: a new sustain level reaches the next notes (and voices
    // still in attack, hold or decay), so held notes never jump or slide on a parameter move.
    if (stageIndex == EnvelopeParams::kSustainSlope)
        return;
    seen = params->changeCounter;
    switch (stageIndex) {
    case EnvelopeParams::kHold:
    case EnvelopeParams::kDecay: {
        const float next = stageTarget(stageIndex);
        // A moved target restarts the segment from the present level at full length; otherwise the
        // phase carries on and just its speed changes.
        if (next != target) {
            const float now = level();
            target = next;
            distance = now - next;
            phase = 1.0f;
        }
        [[fallthrough]];
    }
    case EnvelopeParams::kAttack:
    case EnvelopeParams::kRelease:
        setSegment(std::max(1.0f, stageLength(stageIndex, stageIndex, true)), params->blocks[stageIndex].curve);
        break;
    default: break;
    }
}

void EnvelopeVoice::refresh() noexcept {
    // Makes the counters differ so that update does its work.
    --seen;
    update();
}

float EnvelopeVoice::tick() noexcept {
    phase = phase * phaseMultiplier + phaseIncrement;
    if (phase < 0.0f) {
        if (stageIndex == EnvelopeParams::kSustainSlope)
            phase = 0.0f;
        else
            enterStage(stageIndex + 1);
    }
    return level();
}

} // namespace Vantor::Q6Z
