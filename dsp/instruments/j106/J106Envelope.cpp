/*
 * Produces the level sample by sample by counting down one segment at a time. setSegment loads a
 * target, a count and a step; render uses them up and calls nextStage once the count falls below
 * zero. start, release and fadeOut replace the running segment, while setStageTime and
 * setSustainLevel bend it from the level already reached.
 */
#include "dsp/instruments/j106/J106Envelope.h"

#include <algorithm>

namespace Vantor::Q6Z::J106 {

namespace {

constexpr int64_t kJ106SustainSegment = 1000000000;
constexpr int64_t kJ106SustainGlide = 64;

// Matches curveFactor for c = 0.99 almost exactly, so a re-timed segment loses its original curve.
// Counts of 100 or less, including 0 and -1, skip the division.
float j106RetimeCurve(int64_t remaining) noexcept {
    return remaining <= 100 ? 0.99f : 1.0f - 0.999999f / static_cast<float>(remaining);
}

} // namespace

// Scales the curve so that long segments keep about the same shape: c = 0.975 over 1000 samples
// gives 1 - 2.5 / 1000 = 0.9975.
float J106Envelope::curveFactor(int64_t length, float c) noexcept {
    return length <= 100 ? c : 1.0f - 100.0f * (1.0f - c) / static_cast<float>(length);
}

void J106Envelope::retime(int64_t newRemaining) noexcept {
    // At least one sample must remain, because the next line divides by it. The new step makes the
    // next output equal the current level, so re-timing causes no jump.
    remaining = std::max<int64_t>(1, newRemaining);
    increment = (target - level) / static_cast<float>(remaining);
    curve = j106RetimeCurve(remaining);
}

void J106Envelope::setSegment(float newTarget, int64_t samples, float newCurve) noexcept {
    target = newTarget;
    remaining = samples;
    curve = newCurve;
    if (samples <= 0) {
        level = newTarget;
        increment = 0.0f;
        remaining = 0;
    } else {
        increment = (newTarget - level) / static_cast<float>(samples);
    }
}

void J106Envelope::start(const J106EnvelopeSettings& s, bool retrigger, float sampleRate) noexcept {
    const auto a = static_cast<int64_t>(s.attack * sampleRate);
    const auto d = static_cast<int64_t>(s.decay * sampleRate);
    const auto r = static_cast<int64_t>(s.release * sampleRate);
    // This must run before the lengths below are overwritten, since lengthOf still has to return
    // the old ones.
    if (!finished) {
        // The running stage takes the new timing first.
        if (stage == 2) {
            target = s.sustain;
            setSegment(s.sustain, kJ106SustainGlide, 1.0f);
        } else {
            const int64_t old = lengthOf(stage);
            const int64_t now = stage == 0 ? a : (stage == 1 ? d : r);
            if (stage == 1)
                target = s.sustain;
            // Keeps the time already spent: with 300 of 1000 samples left and a new length of
            // 1500, 800 remain.
            retime(remaining - old + now);
        }
    }
    attackLength = a;
    decayLength = d;
    releaseLength = r;
    sustain = s.sustain;
    attackCurve = curveFactor(a, s.attackCurve);
    decayCurve = curveFactor(d, s.decayCurve);
    releaseCurve = curveFactor(r, s.releaseCurve);
    const bool wasRunning = !finished;
    active = true;
    finished = false;
    if (!retrigger || !wasRunning) {
        level = 0.0f;
        stage = 0;
        setSegment(1.0f, a, attackCurve);
        return;
    }
    if (stage == 0)
        return; // a voice in its attack continues it
    stage = 0;
    // The attack is shortened by the level already reached: from 0.25, a 1000-sample attack takes
    // 750.
    setSegment(1.0f, static_cast<int64_t>(static_cast<float>(a) * (1.0f - level)), attackCurve);
}

void J106Envelope::nextStage() noexcept {
    switch (stage) {
    case 0:
        stage = 1;
        setSegment(sustain, decayLength, decayCurve);
        break;
    case 1:
    // A finished 64-sample glide or an expired long segment comes back here, so sustain renews
    // itself.
    case 2:
        stage = 2;
        setSegment(sustain, kJ106SustainSegment, 1.0f);
        break;
    default:
        if (level < 1e-5f)
            finished = true;
        setSegment(0.0f, 64, 1.0f);
        break;
    }
}

void J106Envelope::release() noexcept {
    stage = 3;
    active = false;
    setSegment(0.0f, releaseLength, releaseCurve);
}

void J106Envelope::fadeOut(int64_t samples) noexcept {
    stage = 3;
    active = false;
    setSegment(0.0f, samples, 0.995f);
}

void J106Envelope::setStageTime(int s, int64_t length) noexcept {
    // lengthOf maps every number except 0 and 1 to the release, so other stages are turned away
    // first.
    if (s != 0 && s != 1 && s != 3)
        return;
    int64_t& stored = lengthOf(s);
    if (!finished && stage == s)
        retime(remaining + length - stored);
    stored = length;
}

void J106Envelope::setSustainLevel(float s) noexcept {
    sustain = s;
    if (finished)
        return;
    if (stage == 1) {
        target = s;
        // A count of 0 or -1 can't be divided by, so the level goes straight to the new sustain.
        if (remaining <= 0) {
            level = s;
            increment = 0.0f;
        } else {
            increment = (s - level) / static_cast<float>(remaining);
        }
        curve = j106RetimeCurve(remaining);
    } else if (stage == 2) {
        setSegment(s, kJ106SustainGlide, 1.0f);
    }
}

void J106Envelope::render(float* out, int frames) noexcept {
    for (int i = 0; i < frames; ++i) {
        if (finished) {
            std::fill(out + i, out + frames, 0.0f);
            level = 0.0f;
            return;
        }
        // The test is below zero because the sample at count 0 is the target itself; a segment of
        // 4 therefore writes 5 values.
        if (remaining < 0) {
            nextStage();
            if (finished) {
                std::fill(out + i, out + frames, 0.0f);
                level = 0.0f;
                return;
            }
        }
        level = target - static_cast<float>(remaining) * increment;
        out[i] = level;
        --remaining;
        increment *= curve;
    }
}

} // namespace Vantor::Q6Z::J106
