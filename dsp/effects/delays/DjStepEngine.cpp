/*
 * Replays a captured piece in overlapping steps and changes the read rate once per group of steps.
 * render mixes the current and the fading stream, then scheduleStep turns the current one into the
 * fading one and places the next step. Step timing runs on read, which moves one index per output
 * sample; the pitch change gathers in offset, so it does not alter the step length.
 */
#include "dsp/effects/delays/DjStepEngine.h"

#include <algorithm>
#include <cmath>

#include "dsp/effects/delays/DjDelayLine.h"

namespace Vantor::Q6Z {

namespace {

constexpr float kSemitoneDown = 0.9438743f;

float intervalRatio(const DjDelayTables::Scale& scale, int32_t step) noexcept {
    // The length is held to at least 1 and at most the table size, so the modulo cannot divide by
    // zero or index past the steps. An entry of 12 gives a ratio of 2, one of -12 gives 0.5.
    const int32_t n = std::clamp(scale.length, 1, static_cast<int32_t>(scale.steps.size()));
    return std::exp2(static_cast<float>(scale.steps[static_cast<size_t>(step % n)]) / 12.0f);
}

int32_t scaleLength(const DjDelayTables::Scale& scale) noexcept {
    return std::clamp(scale.length, 1, static_cast<int32_t>(scale.steps.size()));
}

} // namespace

void DjStepEngine::start(const DjDelayLine& line, const DjCaptureSettings& s) noexcept {
    tapCount = -1;
    nextTap = 0;
    read = 0;
    // scheduleStep tests gateClose before a new one is placed; -2 cannot match the read of 0, so a
    // position left from an earlier start has no effect.
    gateClose = -2;
    scheduleStep(line, s);
}

int32_t DjStepEngine::stepSamples(int32_t length) const noexcept {
    return pieceSamples(latchedSamplesPerBeat, latchedStepLength, length);
}

void DjStepEngine::render(const DjDelayLine& line, const DjCaptureSettings& s, bool playing, float& left,
                          float& right) noexcept {
    if (!playing || nextTap < kLastTap) {
        loopGate = 1.0f;
        loopGateStep = 0.0f;
        left = right = 0.0f;
        return;
    }
    stepCrossfade += stepCrossfadeStep;
    if (stepCrossfade >= 1.0f) {
        stepCrossfade = 1.0f;
        stepCrossfadeStep = 0.0f;
    }
    advanceLoopGate();
    const int32_t a = line.wrap(static_cast<int64_t>(static_cast<float>(read) + offset));
    const int32_t b = line.wrap(static_cast<int64_t>(static_cast<float>(second) + fadingOffset));
    const float x = stepCrossfade * stepLevel, y = (1.0f - stepCrossfade) * fadingLevel;
    left = loopGate * (line.at(0, a) * x + line.at(0, b) * y);
    right = loopGate * (line.at(1, a) * x + line.at(1, b) * y);
    read = line.wrap(int64_t{read} + 1);
    second = line.wrap(int64_t{second} + 1);
    scheduleStep(line, s);
    offset += pitch;
    fadingOffset += fadingPitch;
}

// Settings changed during a group wait here for the next one, so the steps within a group share
// one piece start, step length and count.
void DjStepEngine::startGroup(const DjDelayLine& line, const DjCaptureSettings& s) noexcept {
    latchedTime = s.time;
    readStart = line.wrap(int64_t{latchedWrite} + line.length() -
                          pieceSamples(latchedSamplesPerBeat, latchedTime, line.length()));
    latchedStepLength = s.stepLength;
    latchedStepsPerGroup = std::max(s.stepsPerGroup, 1);
}

void DjStepEngine::scheduleStep(const DjDelayLine& line, const DjCaptureSettings& s) noexcept {
    if (read == gateClose)
        loopGateStep = gateStep5ms;
    if (read != nextTap)
        return;
    bool groupStart = false;
    if (tapCount < 0) {
        tapCount = 0;
        scaleStep = 0;
        const float ratio = s.scale != nullptr ? intervalRatio(*s.scale, 0) : kSemitoneDown;
        pitch = fadingPitch = ratio - 1.0f;
        offset = fadingOffset = 0.0f;
        stepCrossfade = stepCrossfadeStep = 0.0f;
        stepLevel = fadingLevel = 1.0f;
        groupStart = true;
        startGroup(line, s);
        // The first step is heard through the fading stream (the crossfade stands at 0): it
        // starts at the piece itself.
        read = second = readStart;
        nextTap = line.wrap(int64_t{readStart} + stepSamples(line.length()) - tenMs);
    } else {
        if (++tapCount >= latchedStepsPerGroup) {
            tapCount = 0;
            groupStart = true;
            // The interval is applied to the current rate, not to the original pitch, so the
            // changes add up: without a scale the groups play at about 0.944, 0.891, 0.841.
            float ratio = pitch + 1.0f;
            if (s.scale != nullptr) {
                scaleStep = (scaleStep + 1) % scaleLength(*s.scale);
                ratio *= intervalRatio(*s.scale, scaleStep);
            } else {
                ratio *= kSemitoneDown;
            }
            pitch = ratio - 1.0f;
        }
        fadingOffset = offset;
        fadingPitch = pitch;
        fadingLevel = stepLevel;
        offset = 0.0f;
        stepCrossfade = 0.0f;
        stepCrossfadeStep = 1.0f / (0.01f * rate);
        // Must be taken before read is moved below, since the old step goes on from here while it
        // fades.
        second = read;
        stepLevel *= s.stepDecay;
        // With a decay of 0.5 this stops the engine at the eleventh reduction, where the level is
        // about 0.00049.
        if (stepLevel < 5e-4f) {
            stop();
            return;
        }
        if (groupStart)
            startGroup(line, s);
        // 10 ms at the read rate, taken from the rate itself (not the whole samples of tenMs).
        const int64_t early = static_cast<int64_t>((pitch + 1.0f) * 0.01f * rate);
        const int64_t into =
            pieceSamples(latchedSamplesPerBeat, static_cast<float>(tapCount) * latchedStepLength, line.length());
        read = line.wrap(int64_t{readStart} - early + into);
        nextTap = line.wrap(int64_t{read} + stepSamples(line.length()));
    }
    // The gate is timed over the whole piece, so it is set once per group and not at each step.
    if (groupStart) {
        reopenLoopGate();
        placeGateClose(line, read, latchedTime, s);
        offset = 0.0f;
    }
}

} // namespace Vantor::Q6Z
