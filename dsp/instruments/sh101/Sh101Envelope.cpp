/*
 * Produces the envelope samples as a chain of curved segments, each held as a target, a step, a
 * curve and a count of remaining samples. start, retrigger, release and fadeOut set up a segment
 * from the current value; renderBlock plays it and calls nextStage when the count runs out. The
 * time and sustain setters also rewrite a segment in progress, so edits are heard at once. Stage
 * times begin at 0, so setTimes belongs before the first start.
 */
#include "dsp/instruments/sh101/Sh101Envelope.h"

#include <algorithm>

namespace Vantor::Q6Z::SH101 {

float Sh101Envelope::defaultCurve(int s) noexcept {
    static constexpr float kCurves[4] = {0.99f, 0.975f, 1.0f, 0.975f};
    return kCurves[s & 3];
}

float Sh101Envelope::curveFor(int s, int64_t n) noexcept {
    const float d = defaultCurve(s);
    // Keeps the shape independent of length: with d = 0.975, 1000 samples give 0.9975, and over
    // the whole stage the step shrinks to about e^-2.5 either way.
    return n >= 101 ? 1.0f - 100.0f * (1.0f - d) / static_cast<float>(n) : d;
}

void Sh101Envelope::setStageTime(int s, int64_t n) noexcept {
    n = std::max<int64_t>(n, 0);
    if (stage == s) {
        // Keeps the time already spent: with 400 of 1000 left, a new length of 1500 leaves 900,
        // and 500 leaves the minimum of 1. The old length is needed here, so it is replaced only
        // afterwards.
        const int64_t m = std::max<int64_t>(remaining - stageTimes[s] + n, 1);
        step = (target - value) / static_cast<float>(m);
        remaining = m;
        curve = curveFor(s, m);
    }
    stageTimes[s] = n;
    stageCurves[s] = curveFor(s, n);
}

void Sh101Envelope::setSustainLevel(float level) noexcept {
    sustain = level;
    if (stage == kDecay) {
        target = level;
        curve = remaining >= 101 ? 1.0f - 2.4999976f / static_cast<float>(remaining) : 0.975f;
        if (remaining != 0) {
            step = (level - value) / static_cast<float>(remaining);
        } else {
            value = level;
            step = 0.0f;
        }
    } else if (stage == kSustain) {
        target = level;
        // A moved sustain level is reached in a straight line over 64 samples, which avoids a
        // jump.
        step = (level - value) * 0.015625f;
        remaining = 64;
        curve = 1.0f;
    }
}

void Sh101Envelope::setTimes(const Sh101EnvelopeSettings& s, float rate, float secondsPerSample) noexcept {
    setStageTime(kAttack, static_cast<int64_t>(s.attackSeconds * rate));
    setStageTime(kDecay, static_cast<int64_t>(s.decaySeconds * rate));
    setSustainLevel(s.sustain);
    setStageTime(kRelease, static_cast<int64_t>(s.releaseSeconds * rate));
    // Scales the fade to the sample rate: 0.98 per sample at 44100 Hz, 0.99 at 88200 Hz.
    offsetDecay = 1.0f - 44100.0f * 0.02f * secondsPerSample;
}

void Sh101Envelope::start(bool keepLevel) noexcept {
    gated = true;
    finished = false;
    // The old level must be saved before value is cleared; it fades out on top of the new attack,
    // so the output does not drop to 0.
    offset = keepLevel ? value : 0.0f;
    value = 0.0f;
    stage = kAttack;
    target = 1.0f;
    const int64_t a = stageTimes[kAttack];
    if (a != 0) {
        step = 1.0f / static_cast<float>(a);
        remaining = a;
    } else {
        value = 1.0f;
        step = 0.0f;
        remaining = 0;
    }
    curve = stageCurves[kAttack];
}

void Sh101Envelope::retrigger() noexcept {
    gated = true;
    finished = false;
    if (stage == kAttack)
        return;
    stage = kAttack;
    const float d = 1.0f - value;
    // Only the missing part of the attack is played: from value 0.5 without offset, an attack of
    // 1000 takes 500 samples.
    const auto n = static_cast<int64_t>(static_cast<float>(stageTimes[kAttack]) * (d - offset));
    if (n != 0) {
        target = 1.0f;
        step = d / static_cast<float>(n);
        remaining = n;
        curve = stageCurves[kAttack];
    }
    offset = 0.0f;
}

void Sh101Envelope::release(bool keepGate) noexcept {
    stage = kRelease;
    target = 0.0f;
    const int64_t r = stageTimes[kRelease];
    if (r != 0) {
        step = -value / static_cast<float>(r);
    } else {
        value = 0.0f;
        step = 0.0f;
    }
    remaining = r;
    curve = stageCurves[kRelease];
    if (!keepGate)
        gated = false;
}

void Sh101Envelope::fadeOut(int64_t n) noexcept {
    stage = kRelease;
    target = 0.0f;
    if (n != 0) {
        step = -value / static_cast<float>(n);
    } else {
        value = 0.0f;
        step = 0.0f;
    }
    remaining = n;
    // A fixed curve and the caller's length make this fade independent of the release time.
    curve = 0.995f;
    gated = false;
}

void Sh101Envelope::nextStage() noexcept {
    switch (stage) {
    case kAttack: {
        stage = kDecay;
        target = sustain;
        remaining = stageTimes[kDecay];
        curve = stageCurves[kDecay];
        if (remaining != 0) {
            step = (sustain - value) / static_cast<float>(remaining);
        } else {
            value = sustain;
            step = 0.0f;
        }
        break;
    }
    case kDecay:
    case kSustain:
        stage = kSustain;
        target = sustain;
        // Holds the level through a segment of a billion samples, renewed when it ends.
        step = (sustain - value) / 1e9f;
        curve = 1.0f;
        remaining = 1000000000;
        break;
    default:
        // While the gate is kept, the end of a release does not finish the envelope; it repeats
        // 64-sample segments towards 0.
        if (value < 0.00001f && !gated)
            finished = true;
        target = 0.0f;
        step = -value * 0.015625f;
        curve = 1.0f;
        remaining = 64;
        break;
    }
}

void Sh101Envelope::renderBlock(float* out, int n) noexcept {
    int left = n;
    while (left > 0) {
        // A segment includes the sample at remaining 0, hence one more than the count.
        const int k = static_cast<int>(std::min<int64_t>(remaining + 1, left));
        if (k <= 0) { // a stage already past its end (only through direct field writes)
            nextStage();
            if (finished) {
                std::fill(out, out + left, 0.0f);
                return;
            }
            continue;
        }
        for (int j = 0; j < k; ++j) {
            out[j] = target - static_cast<float>(remaining) * step;
            --remaining;
            step *= curve;
        }
        // Saved before the offset is added, so later segments start from the pure envelope.
        value = out[k - 1];
        if (offset != 0.0f) {
            for (int j = 0; j < k; ++j) {
                offset *= offsetDecay;
                out[j] += offset;
            }
            // Rounds a vanishing offset to exactly 0, which ends this branch; it relies on the
            // compiler not simplifying the sum.
            offset = (offset + 1.0f) - 1.0f;
        }
        out += k;
        left -= k;
        if (remaining < 0) {
            nextStage();
            if (finished) {
                std::fill(out, out + left, 0.0f);
                return;
            }
        }
    }
}

} // namespace Vantor::Q6Z::SH101
