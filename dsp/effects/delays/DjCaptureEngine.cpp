/*
 * Moves the two ramps and the gate position that the replay engines build on; no audio is read or
 * written here. A start calls latch, which leaves the read and tap positions to be set elsewhere,
 * and the advance functions then add one stored step per call until a limit clears it. prepare
 * must run first, because the ramp steps are 0 until then.
 */
#include "dsp/effects/delays/DjCaptureEngine.h"

#include <algorithm>

#include "dsp/effects/delays/DjDelayLine.h"

namespace Vantor::Q6Z {

void DjCaptureEngine::prepare(float sampleRate) noexcept {
    rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    step5ms = 1.0f / (0.005f * rate);
    gateStep5ms = -step5ms;
    tenMs = std::max(static_cast<int32_t>(0.01f * rate), 1);
    rampStep10ms = -1.0f / static_cast<float>(tenMs);
    stop();
    crossfade = loopGate = 1.0f;
    crossfadeStep = loopGateStep = 0.0f;
}

void DjCaptureEngine::stop() noexcept {
    read = 0;
    nextTap = kStopped;
}

void DjCaptureEngine::latch(int32_t writeIndex, double samplesPerBeat, float time) noexcept {
    latchedWrite = writeIndex;
    latchedSamplesPerBeat = samplesPerBeat;
    previousTime = time;
    crossfade = loopGate = 1.0f;
    crossfadeStep = loopGateStep = 0.0f;
}

int32_t DjCaptureEngine::pieceSamples(double samplesPerBeat, float beats, int32_t length) noexcept {
    return DjDelayLine::syncedDelay(samplesPerBeat, beats, length);
}

void DjCaptureEngine::advanceLoopGate() noexcept {
    loopGate += loopGateStep;
    if (loopGate >= 1.0f || loopGate <= 0.0f) {
        loopGate = std::clamp(loopGate, 0.0f, 1.0f);
        loopGateStep = 0.0f;
    }
}

void DjCaptureEngine::reopenLoopGate() noexcept {
    // From 0.9 up the jump to 1 is at most 0.1; below that the step is constant, so a gate at 0.5
    // opens in 2.5 ms.
    if (loopGate < 0.9f) {
        loopGateStep = step5ms;
    } else {
        loopGate = 1.0f;
        loopGateStep = 0.0f;
    }
}

void DjCaptureEngine::placeGateClose(const DjDelayLine& line, int32_t from, float beats,
                                     const DjCaptureSettings& s) noexcept {
    // wrap returns 0 or more, so -2 can't be mistaken for a line position. With 24000 samples per
    // beat, 0.5 beats and a fraction of 0.5, the close lies 6000 samples after from.
    gateClose = s.gateFraction < 1.0f
                    ? line.wrap(from + pieceSamples(s.samplesPerBeat, beats * s.gateFraction, line.length()))
                    : -2;
}

void DjCaptureEngine::advanceCrossfade() noexcept {
    crossfade += crossfadeStep;
    if (crossfade >= 1.0f) {
        crossfade = 1.0f;
        crossfadeStep = 0.0f;
    }
}

void DjCaptureEngine::crossfadeFrom(int32_t from) noexcept {
    fading = from;
    crossfade = 0.0f;
    crossfadeStep = step5ms;
}

} // namespace Vantor::Q6Z
