/*
 * Repeats the beats before a latched write index until the mode ends. capture fixes the write
 * index and tempo and forces the first tap; render then outputs a sample, moves read on by one and
 * calls scheduleRollTap, which jumps back when read meets nextTap. Positions are compared for
 * equality, which works because read advances by single samples.
 */
#include "dsp/effects/delays/DjRollEngine.h"

#include "dsp/effects/delays/DjDelayLine.h"

namespace Vantor::Q6Z {

void DjRollEngine::capture(const DjDelayLine& line, const DjCaptureSettings& s) noexcept {
    captured = true;
    latchedSamplesPerBeat = s.samplesPerBeat;
    latchedWrite = line.writeIndex();
    readStart =
        line.wrap(int64_t{latchedWrite} - pieceSamples(s.samplesPerBeat, s.time, line.length()) + line.length());
    read = 0;
    nextTap = 0;
    tapCount = -1;
    loopGate = crossfade = 1.0f;
    loopGateStep = crossfadeStep = 0.0f;
    scheduleRollTap(line, s);
}

void DjRollEngine::render(const DjDelayLine& line, const DjCaptureSettings& s, bool playing, float& left,
                          float& right) noexcept {
    // The gate is left open while nothing plays, so a half-closed gate does not carry over into
    // the next playback.
    if (!captured || !playing || nextTap <= kStopped) {
        left = right = 0.0f;
        loopGate = 1.0f;
        loopGateStep = 0.0f;
        return;
    }
    advanceLoopGate();
    if (crossfade < 1.0f) {
        const float c = crossfade;
        left = line.at(0, read) * c + line.at(0, fading) * (1.0f - c);
        right = line.at(1, read) * c + line.at(1, fading) * (1.0f - c);
        fading = line.wrap(int64_t{fading} + 1);
        advanceCrossfade();
    } else {
        left = line.at(0, read);
        right = line.at(1, read);
    }
    left *= loopGate;
    right *= loopGate;
    read = line.wrap(int64_t{read} + 1);
    scheduleRollTap(line, s);
}

void DjRollEngine::scheduleRollTap(const DjDelayLine& line, const DjCaptureSettings& s) noexcept {
    if (read == gateClose)
        loopGateStep = gateStep5ms;
    if (read != nextTap)
        return;
    const bool first = ++tapCount == 0;
    // The longer time sets where the piece begins, s.time alone how much of it plays. With 24000
    // samples per beat, a previousTime of 1 and a time of 0.5, reading starts 24000 samples before
    // the latched write and jumps back after 12000.
    const float from = s.time > previousTime ? s.time : previousTime;
    readStart = line.wrap(int64_t{latchedWrite} - pieceSamples(latchedSamplesPerBeat, from, line.length()));
    // The first repetition has no stream before it to fade out: it fades in against itself.
    crossfadeFrom(first ? readStart : read);
    read = readStart;
    nextTap = line.wrap(int64_t{readStart} + pieceSamples(latchedSamplesPerBeat, s.time, line.length()));
    reopenLoopGate();
    placeGateClose(line, readStart, s.time, s);
}

} // namespace Vantor::Q6Z
