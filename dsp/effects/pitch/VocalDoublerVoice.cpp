#include "dsp/effects/pitch/VocalDoublerVoice.h"

#include <algorithm>

#include "dsp/core/base/Q6Random.h"
#include "dsp/core/helpers/ReplayRead.h"

namespace Vantor::Q6Z {

namespace {

// A jump repeats its period step at most this many more times to reach the target region.
constexpr int kDoublerExtraPeriodSteps = 4;

} // namespace

void VocalDoublerVoice::reset(const DoublerVoiceSettings& settings) noexcept {
    fadeStep = 0.0f;
    fade = 1.0f;
    offset = 0.0f;
    delayA = delayB = 0.0f;
    crossStep = 0.0f;
    crossPosition = 1.0f;
    delayInterval = delayCounter = static_cast<int>(0.2f * settings.rate);
    pitchInterval = pitchCounter = static_cast<int>(0.4f * settings.rate);
    restart = false;
    // The gains start at their targets: starting at 1 put every copy at full level into the
    // first frames (a saw at -6 dBFS peaked at +10 dBFS on the first sample).
    gainLeft = gainTargetLeft;
    gainRight = gainTargetRight;
    target = up ? settings.up : settings.down;
    timingVariation = settings.timingVariation;
    delayTargetSamples = timingVariation * settings.rate;
}

void VocalDoublerVoice::beginBlock(int frames, const DoublerVoiceSettings& settings) noexcept {
    if (restart) {
        delayA = delayB = 0.0f;
        crossStep = 0.0f;
        crossPosition = 1.0f;
        target = up ? settings.up : settings.down;
        timingVariation = settings.timingVariation;
        delayTargetSamples = timingVariation * settings.rate;
        // Both counters at their interval: new targets are drawn in this same step.
        delayCounter = delayInterval;
        pitchCounter = pitchInterval;
        fade = 0.0f;
        fadeStep = settings.fadeStep;
        restart = false;
    }

    pitchCounter += frames;
    if (pitchCounter > pitchInterval) {
        pitchCounter -= pitchInterval;
        const float v = up ? settings.up : settings.down;
        if (v == 0.0f)
            target = 0.0f;
        else
            target += (v * fastRandomUnipolar() * (1.0f + settings.driftRange) - target) * settings.driftSmoothing;
    }

    // The glide covers at most the whole way in one block: a block longer than twice the glide
    // would otherwise overshoot the target by more than it started from, and the offset would
    // swing further out with every block.
    if (offset == 0.0f && target != 0.0f)
        offset = target;
    else
        offset += (target - offset) * std::min(1.0f, static_cast<float>(frames) / settings.glideLength);

    delayCounter += frames;
    if (delayCounter > delayInterval) {
        delayCounter -= delayInterval;
        timingVariation = settings.timingVariation;
        delayTargetSamples =
            timingVariation > 0.0f ? timingVariation * (0.99f * fastRandomUnipolar() + 0.01f) * settings.rate : 0.0f;
    }
}

float VocalDoublerVoice::read(const DoublerLine& line, float delay) const noexcept {
    // The width of the area read grows with the speed: 0.5 at the speed of the writer.
    return replayRead(line.samples, line.writePosition, line.length, delay, 0.5f * offset + 0.5f);
}

void VocalDoublerVoice::startCrossfade(float length) noexcept {
    // A length of 0 or below mixes no crossfade: the next sample ends it and takes head B.
    crossStep = crossPosition = length > 0.0f ? 1.0f / length : 1.0f;
}

void VocalDoublerVoice::forwardJump(const DoublerLine& line) noexcept {
    const float P = line.period;
    const float b = offset;
    const float last = static_cast<float>(line.length - 1);
    delayB = delayA + P + b;
    for (int k = 0; k < kDoublerExtraPeriodSteps && delayB < delayTargetSamples; ++k)
        delayB += P;
    float h = line.crossfadeLength;
    if (b > 0.0f && b * h > delayA)
        h = 0.9f * delayA / b;
    // Head B must stay ahead of head A for the whole crossfade; past the end of the line it is
    // capped below anyway.
    while (delayB < 2.0f * h * b && delayB < last)
        delayB += P;
    delayB = std::min(delayB, last);
    startCrossfade(h);
}

float VocalDoublerVoice::renderUp(const DoublerLine& line) noexcept {
    if (delayA < 0.0f || (crossStep != 0.0f && crossPosition >= 1.0f)) {
        delayA = delayB - offset;
        crossStep = 0.0f;
        crossPosition = 1.0f;
    }
    const float a = read(line, delayA);
    const float T = delayTargetSamples;
    if (crossStep == 0.0f && (delayA < T || (offset > 0.0f && delayA < (0.01f + offset) * line.crossfadeLength)))
        forwardJump(line);
    const float M = std::max(line.period, line.sinceCrossing);
    const float reach = T + std::max(line.shortestOvershoot, M);
    if (crossStep == 0.0f && delayA > reach) {
        delayB = delayA - M + offset;
        for (int k = 0; k < kDoublerExtraPeriodSteps && delayB > reach; ++k)
            delayB -= M;
        startCrossfade(line.crossfadeLength);
    }
    return a;
}

float VocalDoublerVoice::renderDown(const DoublerLine& line) noexcept {
    if ((crossStep != 0.0f && crossPosition >= 1.0f) || delayA > static_cast<float>(line.length - 1)) {
        delayA = delayB - offset;
        crossStep = 0.0f;
        crossPosition = 1.0f;
    }
    const float T = delayTargetSamples;
    if (crossStep == 0.0f && delayA >= T) {
        const float P = line.period;
        delayB = delayA - P + offset;
        for (int k = 0; k < kDoublerExtraPeriodSteps && delayB >= T; ++k)
            delayB -= P;
        if (delayB <= 0.0f)
            delayB = line.minimumPeriod;
        startCrossfade(line.crossfadeLength);
    }
    if (crossStep == 0.0f && delayA < T)
        forwardJump(line);
    return read(line, delayA);
}

void VocalDoublerVoice::render(const DoublerLine& line, float& sumLeft, float& sumRight) noexcept {
    delayA -= offset;
    crossPosition += crossStep;
    const float a = up ? renderUp(line) : renderDown(line);
    float value = a;
    if (crossStep > 0.0f && crossPosition < 1.0f) {
        delayB -= offset;
        const float z = read(line, delayB);
        const float t = 1.0f - crossPosition;
        value = z + (a - z) * (3.0f - 2.0f * t) * t * t;
    }
    if (fadeStep != 0.0f) {
        fade += fadeStep;
        if (fade > 1.0f) {
            fade = 1.0f;
            fadeStep = 0.0f;
        } else if (fade < 0.0f) {
            fade = 0.0f;
            fadeStep = 0.0f;
        }
    }
    gainLeft += (gainTargetLeft - gainLeft) * 0.1f;
    gainRight += (gainTargetRight - gainRight) * 0.1f;
    sumLeft += gainLeft * fade * value;
    sumRight += fade * gainRight * value;
}

} // namespace Vantor::Q6Z
