#include "dsp/effects/delays/DjPatternEngine.h"

#include <algorithm>

#include "dsp/effects/delays/DjDelayLine.h"

namespace Vantor::Q6Z {

using DjDelayTables::kFirstTripletPattern;

void DjPatternEngine::start(const DjDelayLine& line, const DjCaptureSettings& s) noexcept {
    const int32_t length = line.length();
    readStart = line.wrap(int64_t{line.writeIndex()} + length - pieceSamples(s.samplesPerBeat, s.time, length));
    const int32_t captured = line.wrap(int64_t{line.writeIndex()} - readStart);
    // The (T) patterns' tail repeats the first half of their 0.66667 beat.
    patternEnd = s.pattern >= kFirstTripletPattern ? line.wrap(int64_t{readStart} + captured / 2) : line.writeIndex();
    tapGain = tapGainSmoothed = level = levelSmoothed = 1.0f;
    // The level ramp goes on from where the last fill left it: the first tap reopens it (over
    // 10 ms from below 0.1, else at once).
    rampPosition = gateClose = -1;
    tapCount = -1;
    nextTap = 0;
    read = 0;
    schedulePatternTap(line, s);
}

void DjPatternEngine::advanceLevelRamp() noexcept {
    ramp += rampStep;
    if (ramp >= 1.0f || ramp <= 0.0f) {
        ramp = std::clamp(ramp, 0.0f, 1.0f);
        rampStep = 0.0f;
    }
}

void DjPatternEngine::render(const DjDelayLine& line, const DjCaptureSettings& s, bool playing, float& left,
                             float& right) noexcept {
    advanceLevelRamp();
    advanceLoopGate();
    if (!playing || nextTap < kLastTap) {
        left = right = 0.0f;
        return;
    }
    tapGainSmoothed += (tapGain - tapGainSmoothed) * 0.05f;
    levelSmoothed += (level - levelSmoothed) * 0.05f;
    const float g = loopGate * ramp * levelSmoothed * tapGainSmoothed;
    if (crossfade < 1.0f) {
        const float c = crossfade;
        left = g * (line.at(0, read) * c + line.at(0, fading) * (1.0f - c));
        right = g * (line.at(1, read) * c + line.at(1, fading) * (1.0f - c));
        fading = line.wrap(int64_t{fading} + 1);
        advanceCrossfade();
    } else {
        left = g * line.at(0, read);
        right = g * line.at(1, read);
    }
    read = line.wrap(int64_t{read} + 1);
    schedulePatternTap(line, s);
}

void DjPatternEngine::schedulePatternTap(const DjDelayLine& line, const DjCaptureSettings& s) noexcept {
    if (read == rampPosition)
        rampStep = rampStep10ms;
    if (read == gateClose)
        loopGateStep = gateStep5ms;
    if (nextTap == kLastTap && read == patternEnd) {
        ramp = 1.0f;
        rampStep = 0.0f;
        rampPosition = -1;
        tapGain *= 0.6f;
        if (loopGate < 0.1f) {
            loopGateStep = step5ms;
        } else {
            loopGate = 1.0f;
            loopGateStep = 0.0f;
        }
        if (tapGain < 5e-4f) {
            stop();
        } else {
            crossfadeFrom(read);
            read = readStart;
        }
    }
    if (read != nextTap)
        return;
    const DjDelayTables::Pattern& p = DjDelayTables::pattern(s.pattern);
    const int32_t c = ++tapCount;
    // The first tap has no stream before it to fade out: the piece fades in against itself.
    crossfadeFrom(c == 0 ? readStart : read);
    read = readStart;
    float tapBeats = 0.5f;
    // The entry of the bars marker ends the pattern; so does its closing entry (a pattern chosen
    // anew during the fill can be shorter than the taps already played).
    const bool last = c >= p.count - 1 || p.taps[static_cast<size_t>(c)].marker == s.bars;
    if (last) {
        nextTap = kLastTap;
        tapGain *= 0.6f;
        ramp = 1.0f;
        rampStep = 0.0f;
        level = 1.0f;
        rampPosition = -1;
    } else {
        const DjDelayTables::PatternTap& tap = p.taps[static_cast<size_t>(c)];
        const DjDelayTables::PatternTap& following = p.taps[static_cast<size_t>(c) + 1];
        tapBeats = tap.beats;
        level = tap.level;
        nextTap = line.wrap(int64_t{readStart} + pieceSamples(latchedSamplesPerBeat, tap.beats, line.length()));
        rampPosition = following.marker != s.bars && following.level < 1.0f
                           ? line.wrap(int64_t{nextTap} + line.length() - tenMs)
                           : -1;
        if (ramp < 0.1f) {
            rampStep = -rampStep10ms;
        } else {
            ramp = 1.0f;
            rampStep = 0.0f;
        }
    }
    reopenLoopGate();
    placeGateClose(line, readStart, tapBeats, s);
}

} // namespace Vantor::Q6Z
