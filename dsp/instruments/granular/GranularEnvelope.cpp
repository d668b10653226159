/*
 * Runs the envelope as a linear value that counts down its units toward a target, with the stage's
 * curve applied only to the output. start sets up the first segment; each unit then goes through
 * advance, which calls nextStage once the count drops below zero, and fill covers the same ground
 * in blocks. apply has to store the stage lengths before beginAttack or beginRelease reads them.
 * The release is scaled by releaseLevel, which start zeroes, so the caller must feed
 * holdReleaseLevel while attack, decay or sustain runs or the release stays silent.
 */
#include "dsp/instruments/granular/GranularEnvelope.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::Granular {

namespace {

// granularCurve, inlined where the envelope runs sample by sample.
[[gnu::always_inline]] inline float curveOf(float x, float c) noexcept {
    // Keeps 0 and 1 in place for every c. At c = 1 it reduces to v, and since callers pass twice
    // the setting, 0.5 is a straight line. At c = 2 it is v squared, so two passes take 0.5 to
    // 0.0625; at c = 0 they take it to 0.9375.
    const auto f = [c](float v) { return v * (2.0f - v) + c * v * (v - 1.0f); };
    return f(f(x));
}

} // namespace

float granularCurve(float x, float c) noexcept {
    return curveOf(x, c);
}

namespace {

// Truncates to whole units: 0.001 s at scale 1 and rate 44100 gives 44. The clamp comes before the
// cast because converting a double outside the int64_t range is undefined.
int64_t granularUnits(float seconds, float scale, float rate) noexcept {
    const double u = static_cast<double>(seconds) * static_cast<double>(scale) * static_cast<double>(rate);
    // Lengths beyond a day's worth of units are the same as "endless" for any sound.
    return std::isfinite(u) ? static_cast<int64_t>(std::clamp(u, 0.0, 1e10)) : 0;
}

} // namespace

int64_t GranularEnvelope::lengthOf(int which) const noexcept {
    switch (which) {
    case kDelay: return delayLength;
    case kAttack: return attackLength;
    case kDecay: return decayLength;
    case kRelease: return releaseLength;
    default: return 0;
    }
}

void GranularEnvelope::apply(const GranularEnvelopeSettings& s, float rate) noexcept {
    const int64_t lengths[4] = {granularUnits(s.delay, s.timeScale, rate), granularUnits(s.attack, s.timeScale, rate),
                                granularUnits(s.decay, s.timeScale, rate), granularUnits(s.release, s.timeScale, rate)};
    // kSustain has no length but takes 3 in the enum, so kRelease (4) is moved down to index 3.
    const int running = stage == kRelease ? 3 : stage;
    if (stage != kSustain) {
        const int64_t old = lengthOf(stage);
        const int64_t fresh = lengths[running];
        if (fresh != old) {
            // Units already played stay played: with 40 of 100 left, a new length of 150 leaves
            // 90. The new step makes the next value equal the present one. The floor of 1 covers a
            // length cut below what has been played, and keeps the division valid.
            units = std::max<int64_t>(units + fresh - old, 1);
            step = (target - value) / static_cast<float>(units);
        }
    }
    delayLength = lengths[0];
    attackLength = lengths[1];
    decayLength = lengths[2];
    releaseLength = lengths[3];
    sustain = s.sustain;
    attackCurve = s.attackCurve;
    decayCurve = s.decayCurve;
    releaseCurve = s.releaseCurve;
    mode = s.mode;
}

// Ramps from the present value, so callers set value first. A zero length leaves units at 0, and
// the next advance moves on to the decay.
void GranularEnvelope::beginAttack() noexcept {
    stage = kAttack;
    target = 1.0f;
    units = attackLength;
    if (attackLength == 0) {
        value = 1.0f;
        step = 0.0f;
    } else {
        step = (1.0f - value) / static_cast<float>(attackLength);
    }
}

void GranularEnvelope::start(const GranularEnvelopeSettings& s, float rate) noexcept {
    stage = kDelay;
    units = 0;
    // Whatever apply does to units and step here is overwritten below, once value is back at 0.
    apply(s, rate);
    held = true;
    finished = false;
    value = 0.0f;
    releaseLevel = 0.0f;
    if (delayLength > 0) {
        stage = kDelay;
        target = 0.0f;
        step = 0.0f;
        units = delayLength;
    } else {
        beginAttack();
    }
}

// The linear value restarts at 1 because the output multiplies it by releaseLevel, which carries
// the real height.
void GranularEnvelope::beginRelease(float from) noexcept {
    stage = kRelease;
    value = from;
    target = 0.0f;
    units = releaseLength;
    if (releaseLength == 0) {
        value = 0.0f;
        step = 0.0f;
    } else {
        step = -from / static_cast<float>(releaseLength);
    }
}

void GranularEnvelope::release() noexcept {
    if (mode == kOneShot)
        return;
    beginRelease(1.0f);
    held = false;
}

// Works in every mode, one-shot included, and continues from the present linear value. Clearing
// held keeps a loop from starting again.
void GranularEnvelope::stop(int64_t n) noexcept {
    stage = kRelease;
    releaseCurve = 1.0f;
    target = 0.0f;
    units = std::max<int64_t>(n, 0);
    if (n <= 0) {
        value = 0.0f;
        step = 0.0f;
    } else {
        step = -value / static_cast<float>(n);
    }
    held = false;
}

void GranularEnvelope::nextStage() noexcept {
    switch (stage) {
    case kDelay: beginAttack(); break;
    case kAttack:
        stage = kDecay;
        target = 0.0f;
        units = decayLength;
        if (decayLength == 0) {
            value = 0.0f;
            step = 0.0f;
        } else {
            step = -value / static_cast<float>(decayLength);
        }
        break;
    case kDecay:
        if (mode == kHold) {
            stage = kSustain;
            value = target = sustain;
            // The level is held in rounds; when one runs out, the kSustain case glides to a
            // sustain changed meanwhile by apply.
            step = 0.0f;
            units = 128;
        } else {
            beginRelease(1.0f);
        }
        break;
    case kSustain:
        target = sustain;
        step = (sustain - value) / 128.0f;
        units = 128;
        break;
    default:
        if (mode == kLoop && held) {
            value = 0.0f;
            if (delayLength > 0) {
                stage = kDelay;
                target = 0.0f;
                step = 0.0f;
                units = delayLength;
            } else {
                beginAttack();
            }
        } else if (value < 0.0001f) {
            finished = true;
            value = 0.0f;
            target = 0.0f;
            step = 0.0f;
            units = 0;
        } else {
            target = 0.0f;
            step = -value / 64.0f;
            units = 64;
        }
        break;
    }
}

[[gnu::always_inline]] inline float GranularEnvelope::outputNow() const noexcept {
    switch (stage) {
    case kDelay: return 0.0f;
    case kAttack: return curveOf(value, 2.0f * attackCurve);
    case kDecay: return sustain + (1.0f - sustain) * curveOf(value, 2.0f * decayCurve);
    case kSustain: return value;
    default: return curveOf(value, 2.0f * releaseCurve) * releaseLevel;
    }
}

float GranularEnvelope::output() const noexcept {
    return outputNow();
}

[[gnu::always_inline]] inline float GranularEnvelope::advance() noexcept {
    if (finished)
        return 0.0f;
    // Computed from the units left instead of summed, so no rounding builds up and the unit with 0
    // left lands exactly on target.
    value = target - static_cast<float>(units) * step;
    --units;
    if (units < 0)
        nextStage();
    if (stage == kDelay)
        releaseLevel = 0.0f;
    return finished ? 0.0f : outputNow();
}

float GranularEnvelope::next() noexcept {
    return advance();
}

void GranularEnvelope::fill(float* out, int n) noexcept {
    int i = 0;
    while (i < n) {
        // The samples before the stage can end (units stays at 0 or above) run in locals, each
        // the value and output next() gives; the sample that ends a stage, and the delay, step
        // through next() itself.
        const int span = finished || stage == kDelay ? 0 : static_cast<int>(std::min<int64_t>(n - i, units));
        // With 10 units left and 64 samples wanted, the run gives 10, advance gives the eleventh
        // and changes stage, and the loop goes on in the new one.
        if (span <= 0) {
            out[i++] = advance();
            continue;
        }
        // Locals, because writes through out could alias the float members and force reloads.
        const float from = target, by = step;
        int64_t left = units;
        float v = value;
        const auto run = [&](auto output) noexcept {
            for (int j = 0; j < span; ++j) {
                v = from - static_cast<float>(left) * by;
                --left;
                out[i + j] = output(v);
            }
        };
        switch (stage) {
        case kAttack: {
            const float curve = 2.0f * attackCurve;
            run([curve](float x) noexcept { return curveOf(x, curve); });
            break;
        }
        case kDecay: {
            const float curve = 2.0f * decayCurve, level = sustain, depth = 1.0f - sustain;
            run([curve, level, depth](float x) noexcept { return level + depth * curveOf(x, curve); });
            break;
        }
        case kSustain: run([](float x) noexcept { return x; }); break;
        default: {
            const float curve = 2.0f * releaseCurve, level = releaseLevel;
            run([curve, level](float x) noexcept { return curveOf(x, curve) * level; });
            break;
        }
        }
        value = v;
        units = left;
        i += span;
    }
}

} // namespace Vantor::Q6Z::Granular
