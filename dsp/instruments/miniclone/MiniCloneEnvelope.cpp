/*
 * Runs an attack, decay, sustain and release envelope as a chain of segments, each described by a
 * target, a remaining sample count, an increment and a curve factor. `start` sets up the attack,
 * `nextStage` leads on to decay and sustain, and `release` or `fastRelease` can break in from any
 * stage. Changes to a running segment start from the current level, so the slope bends without a
 * jump. Once `nextStage` marks the envelope finished, `render` writes zeros.
 */
#include "dsp/instruments/miniclone/MiniCloneEnvelope.h"

#include <algorithm>

namespace Vantor::Q6Z::MiniClone {

namespace {

constexpr int64_t kMiniRampSamples = 64;
constexpr int64_t kMiniSustainHold = 1000000000;

// Long stages keep the same overall bend: the factor over n samples stays near c^100.
float miniEnvelopeCurve(int64_t samples, float c) noexcept {
    // With c 0.95, 1000 samples give 0.995. Short stages keep c, since the formula would turn
    // negative for very few samples: at 1 sample it gives -4.
    return samples > 100 ? 1.0f - 100.0f * (1.0f - c) / static_cast<float>(samples) : c;
}

int64_t miniEnvelopeSamples(float seconds, float rate) noexcept {
    const double n = static_cast<double>(seconds) * static_cast<double>(rate);
    // Zero, negative and NaN lengths give 0, and the cap keeps the cast within int64_t.
    return n > 0.0 ? static_cast<int64_t>(std::min(n, 9.0e15)) : 0;
}

} // namespace

void Envelope::start(const EnvelopeSettings& settings, float sampleRate) noexcept {
    attackSamples = miniEnvelopeSamples(settings.attackSeconds, sampleRate);
    decaySamples = miniEnvelopeSamples(settings.decaySeconds, sampleRate);
    releaseSamples = miniEnvelopeSamples(settings.releaseSeconds, sampleRate);
    sustainLevel = settings.sustainLevel;
    attackCurve = miniEnvelopeCurve(attackSamples, settings.attackCurve);
    decayCurve = miniEnvelopeCurve(decaySamples, settings.decayCurve);
    releaseCurve = miniEnvelopeCurve(releaseSamples, settings.releaseCurve);
    gate = 1;
    finished = 0;
    level = 0.0f;
    stage = kAttack;
    target = 1.0f;
    remaining = attackSamples;
    curve = attackCurve;
    // An instant attack starts at full level with nothing remaining and avoids a division by zero;
    // the stage is still kAttack.
    if (attackSamples == 0) {
        level = 1.0f;
        increment = 0.0f;
    } else {
        increment = 1.0f / static_cast<float>(attackSamples);
    }
}

void Envelope::setStageTime(int32_t stageIndex, int64_t samples) noexcept {
    int64_t* length = stageIndex == kAttack    ? &attackSamples
                      : stageIndex == kDecay   ? &decaySamples
                      : stageIndex == kRelease ? &releaseSamples
                                               : nullptr;
    if (length == nullptr)
        return;
    if (stage == stageIndex) {
        // Keeps the time already spent: with 400 of 1000 samples left, a new length of 2000 leaves
        // 1400. If the new length has already passed, one sample remains.
        remaining = std::max<int64_t>(1, remaining + samples - *length);
        increment = (target - level) / static_cast<float>(remaining);
        curve = remaining <= 100 ? 0.95f : 1.0f - 5.0f / static_cast<float>(remaining);
    }
    *length = samples;
}

void Envelope::setSustain(float value) noexcept {
    sustainLevel = value;
    if (stage == kDecay) {
        target = value;
        if (remaining <= 0) {
            level = target;
            increment = 0.0f;
            return;
        }
        increment = (target - level) / static_cast<float>(remaining);
        curve = remaining <= 100 ? 0.95f : 1.0f - 5.0f / static_cast<float>(remaining);
    } else if (stage == kSustain) {
        // A held note glides to the new level in a straight line over 64 samples, after which
        // `nextStage` restores the hold. During attack or release only the stored level changes.
        target = value;
        remaining = kMiniRampSamples;
        increment = (target - level) / static_cast<float>(remaining);
        curve = 1.0f;
    }
}

void Envelope::nextStage() noexcept {
    switch (stage) {
    case kAttack:
        stage = kDecay;
        target = sustainLevel;
        if (decaySamples == 0) {
            level = target;
            // Goes one level deep at most, because the stage is already kDecay and the next call
            // settles in sustain.
            nextStage();
            return;
        }
        remaining = decaySamples;
        increment = (target - level) / static_cast<float>(remaining);
        curve = decayCurve;
        return;
    case kDecay:
    case kSustain:
        stage = kSustain;
        target = sustainLevel;
        remaining = kMiniSustainHold;
        increment = 0.0f;
        curve = 1.0f;
        return;
    default:
        // If a release ends above 1e-4, a straight 64-sample ramp removes the rest before the
        // envelope can finish, which avoids a click.
        if (level < 1e-4f)
            finished = 1;
        target = 0.0f;
        remaining = kMiniRampSamples;
        increment = -level / static_cast<float>(remaining);
        curve = 1.0f;
        return;
    }
}

void Envelope::release() noexcept {
    stage = kRelease;
    target = 0.0f;
    gate = 0;
    curve = releaseCurve;
    if (releaseSamples == 0) {
        level = 0.0f;
        remaining = 0;
        increment = 0.0f;
        return;
    }
    remaining = releaseSamples;
    increment = -level / static_cast<float>(remaining);
}

void Envelope::fastRelease(int64_t samples) noexcept {
    stage = kRelease;
    target = 0.0f;
    gate = 0;
    // At least one sample, so the division holds. The stored release length is left alone.
    remaining = std::max<int64_t>(1, samples);
    increment = -level / static_cast<float>(remaining);
    curve = 0.995f;
}

void Envelope::render(float* out, int frames) noexcept {
    int i = 0;
    for (; i < frames && finished == 0; ++i)
        out[i] = step();
    for (; i < frames; ++i)
        out[i] = 0.0f;
}

} // namespace Vantor::Q6Z::MiniClone
