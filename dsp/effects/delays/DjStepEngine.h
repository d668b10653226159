#pragma once
// Vantor::Q6Z::DjStepEngine: the stepped replay of "Duck Down", "TR-DuckDown", "Scale Down" and
// "Scale Ride". The piece of the Param1 time before the start is replayed in steps of the step
// length (at most a quarter beat), each step starting 10 ms early and crossfading over 10 ms from
// the step before, each quieter by the step decay; a group of steps replays the whole piece, and
// each group plays at a new read rate: a semitone lower (no scale), or the next interval of the
// scale. The engine stops when the step level falls below 5e-4.
//
// Threading: owned by one DJDelay, used on its processing thread.

#include "dsp/effects/delays/DjCaptureEngine.h"

namespace Vantor::Q6Z {

class DjStepEngine : public DjCaptureEngine {
public:
    void start(const DjDelayLine& line, const DjCaptureSettings& s) noexcept;
    void render(const DjDelayLine& line, const DjCaptureSettings& s, bool playing, float& left, float& right) noexcept;
    void scheduleStep(const DjDelayLine& line, const DjCaptureSettings& s) noexcept;

    float readRate() const noexcept { return pitch + 1.0f; }
    float stepLevelNow() const noexcept { return stepLevel; }

private:
    void startGroup(const DjDelayLine& line, const DjCaptureSettings& s) noexcept;
    // Samples of the latched step length, bounded like the piece.
    int32_t stepSamples(int32_t length) const noexcept;

    int32_t second = 0;
    float pitch = 0.0f, fadingPitch = 0.0f;
    float offset = 0.0f, fadingOffset = 0.0f;
    float stepCrossfade = 0.0f, stepCrossfadeStep = 0.0f;
    float stepLevel = 1.0f, fadingLevel = 1.0f;
    float latchedTime = 0.0f, latchedStepLength = 0.25f;
    int32_t latchedStepsPerGroup = 1;
    int32_t scaleStep = 0;
};

} // namespace Vantor::Q6Z
