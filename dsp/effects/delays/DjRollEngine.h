#pragma once
// Vantor::Q6Z::DjRollEngine: the beat roll of "Roll". Once the song position has passed the roll
// length t (so t beats of audio are in the lines), the engine captures: the last t beats before
// that point repeat, each repetition crossfading over 5 ms from the one before. A longer t set
// during the roll takes the last t beats from the next repetition on; a shorter one repeats the
// first t beats of the piece captured at the start.
//
// Threading: owned by one DJDelay, used on its processing thread.

#include "dsp/effects/delays/DjCaptureEngine.h"

namespace Vantor::Q6Z {

class DjRollEngine : public DjCaptureEngine {
public:
    // A start of the mode: nothing captured yet.
    void start() noexcept { captured = false; }
    bool isCaptured() const noexcept { return captured; }
    // The capture point: the write index and samples per beat are latched, the first tap follows.
    void capture(const DjDelayLine& line, const DjCaptureSettings& s) noexcept;
    void render(const DjDelayLine& line, const DjCaptureSettings& s, bool playing, float& left, float& right) noexcept;
    void scheduleRollTap(const DjDelayLine& line, const DjCaptureSettings& s) noexcept;

private:
    bool captured = false;
};

} // namespace Vantor::Q6Z
