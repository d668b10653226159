/*
 * Replays a captured piece of the delay line in a loop that reads faster at each repetition.
 * render mixes the current stream with the one fading out, advances both, and lets
 * scheduleHelixTap begin the next repetition when read meets nextTap. read moves one index per
 * output sample, while offset gathers the extra distance of the faster rate.
 */
#include "dsp/effects/delays/DjHelixOutEngine.h"

#include <cmath>

#include "dsp/effects/delays/DjDelayLine.h"

namespace Vantor::Q6Z {

void DjHelixOutEngine::prepare(float sampleRate) noexcept {
    DjCaptureEngine::prepare(sampleRate);
    decayPerSample = std::pow(0.1f, 1.0f / rate);
    loopLevel = 0.0f;
}

void DjHelixOutEngine::start(const DjDelayLine& line, const DjCaptureSettings& s) noexcept {
    tapCount = -1;
    nextTap = 0;
    read = 0;
    scheduleHelixTap(line, s);
}

void DjHelixOutEngine::render(const DjDelayLine& line, const DjCaptureSettings& s, bool playing, float& left,
                              float& right) noexcept {
    if (!playing || nextTap < kLastTap) {
        left = right = 0.0f;
        return;
    }
    loopLevel *= levelDecay;
    if (loopLevel < 5e-4f) {
        loopLevel = levelDecay = 0.0f;
        nextTap = kStopped;
    }
    const int32_t a = line.wrap(static_cast<int64_t>(static_cast<float>(read) + offset));
    const int32_t b = line.wrap(static_cast<int64_t>(static_cast<float>(second) + fadingOffset));
    const float c = crossfade;
    left = loopLevel * (line.at(0, a) * c + line.at(0, b) * (1.0f - c));
    right = loopLevel * (line.at(1, a) * c + line.at(1, b) * (1.0f - c));
    read = line.wrap(int64_t{read} + 1);
    second = line.wrap(int64_t{second} + 1);
    // Runs before the offsets advance, so the stream handed to the fading side goes on at its next
    // position instead of repeating a sample.
    scheduleHelixTap(line, s);
    offset += pitch;
    fadingOffset += fadingPitch;
    advanceCrossfade();
}

void DjHelixOutEngine::scheduleHelixTap(const DjDelayLine& line, const DjCaptureSettings& s) noexcept {
    if (read != nextTap)
        return;
    const bool first = tapCount < 0;
    if (first) {
        tapCount = 0;
        ratio = (s.helixTarget - 1.0f) * s.approach + 1.0f;
        pitch = fadingPitch = 1.0f / ratio - 1.0f;
        offset = fadingOffset = 0.0f;
        loopLevel = levelDecay = 1.0f;
    } else {
        ++tapCount;
        // With a target of 0.25 and an approach of 0.1 the ratio runs 0.925, 0.8575 and so on,
        // closing a tenth of the remaining gap each time.
        ratio += (s.helixTarget - ratio) * s.approach;
        fadingPitch = pitch;
        pitch = 1.0f / ratio - 1.0f;
        fadingOffset = offset;
        offset = 0.0f;
        if (s.helixTarget * 1.05f > ratio)
            levelDecay = decayPerSample;
    }
    const int32_t period = pieceSamples(latchedSamplesPerBeat, s.time, line.length());
    readStart = line.wrap(int64_t{latchedWrite} + line.length() - period);
    second = first ? readStart : read;
    crossfadeFrom(second);
    read = readStart;
    // A period of 24000 at ratio 0.5 has pitch 1, so the next tap falls 11999 output samples on.
    nextTap = line.wrap(int64_t{readStart} + static_cast<int64_t>(static_cast<float>(period) / (pitch + 1.0f)) - 1);
}

} // namespace Vantor::Q6Z
