#pragma once
// Vantor::Q6Z::DjPatternEngine: the pattern fill of "Fill Out" and "TR-Helix". The half beat
// before the start (0.66667 beat for the (T) patterns) is replayed from its beginning at every tap
// of the selected pattern, each tap at the pattern level of its entry; the entry whose bar marker
// equals the bars setting is the last tap (0.6 quieter), after which the piece (for the (T)
// patterns its first half) repeats, 0.6 quieter each time, until it falls below 5e-4.
// A tap before a quieter entry closes a 10 ms level ramp ahead of it; with a gate fraction below
// 1 each tap is cut to that fraction of its length with a 5 ms fade.
//
// Threading: owned by one DJDelay, used on its processing thread.

#include "dsp/effects/delays/DjCaptureEngine.h"

namespace Vantor::Q6Z {

class DjPatternEngine : public DjCaptureEngine {
public:
    // The capture set-up after `latch`: read start, pattern end, gains, then the first tap.
    void start(const DjDelayLine& line, const DjCaptureSettings& s) noexcept;
    // One sample of replay into `left`/`right` (0 when not `playing` or finished), then the
    // scheduler.
    void render(const DjDelayLine& line, const DjCaptureSettings& s, bool playing, float& left, float& right) noexcept;
    // Acts when the read position reaches a ramp, gate or tap position; may move the read position.
    void schedulePatternTap(const DjDelayLine& line, const DjCaptureSettings& s) noexcept;

    int32_t patternEndPosition() const noexcept { return patternEnd; }
    float tapGainNow() const noexcept { return tapGain; }

private:
    void advanceLevelRamp() noexcept;

    int32_t patternEnd = 0;
    int32_t rampPosition = -1;
    float tapGain = 1.0f, tapGainSmoothed = 1.0f;
    float level = 1.0f, levelSmoothed = 1.0f;
    float ramp = 1.0f, rampStep = 0.0f;
};

} // namespace Vantor::Q6Z
