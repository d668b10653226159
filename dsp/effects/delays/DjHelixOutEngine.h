#pragma once
// Vantor::Q6Z::DjHelixOutEngine: the pitch-rising loop of "Helix Out". The piece of the Param1
// time before the start repeats, each repetition read faster: the read-period ratio moves from 1
// toward the target (0.25 .. 0.0625, two to four octaves up) by the approach coefficient per
// repetition, the repetitions crossfading over 5 ms. Once the ratio is within 5 % of the target
// the loop falls by 20 dB per second, and below 5e-4 the engine stops.
//
// Threading: owned by one DJDelay, used on its processing thread.

#include "dsp/effects/delays/DjCaptureEngine.h"

namespace Vantor::Q6Z {

class DjHelixOutEngine : public DjCaptureEngine {
public:
    void prepare(float sampleRate) noexcept;
    void start(const DjDelayLine& line, const DjCaptureSettings& s) noexcept;
    void render(const DjDelayLine& line, const DjCaptureSettings& s, bool playing, float& left, float& right) noexcept;
    void scheduleHelixTap(const DjDelayLine& line, const DjCaptureSettings& s) noexcept;

    // The loop level (the dry signal ducks by it while the mode asks for that).
    float loopLevelNow() const noexcept { return loopLevel; }
    float ratioNow() const noexcept { return ratio; }

private:
    int32_t second = 0;
    float pitch = 0.0f, fadingPitch = 0.0f;
    float offset = 0.0f, fadingOffset = 0.0f;
    float ratio = 1.0f;
    float loopLevel = 0.0f, levelDecay = 1.0f;
    float decayPerSample = 1.0f; // 0.1^(1/rate): 20 dB per second
};

} // namespace Vantor::Q6Z
