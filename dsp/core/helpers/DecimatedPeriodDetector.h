#pragma once
// Vantor::Q6Z::DecimatedPeriodDetector: the pitch period of a signal, found on a copy decimated
// to about 7.2 kHz (factor D = int(rate / 7200), 6 at 44.1 and 48 kHz). Every D-th sample goes
// into a history of L = int(rate / (95 D)) + 85 samples, written twice (at i and i + L) so the
// newest L samples are always contiguous; the PitchTracker runs over them (window 85, lags 3 to
// L − 86, periods down to about 95 Hz) once every max(last period, 43) decimated samples. A
// detection counts when its clarity exceeds 0.1. The caller low-passes the signal first when it
// needs to (decimation here only picks samples).
//
// Threading: prepare (which sizes the history and the tracker) while the owner is not
// processing; push on the owner's audio thread, allocation-free.

#include <vector>

#include "dsp/core/base/PitchTracker.h"

namespace Vantor::Q6Z {

class DecimatedPeriodDetector {
public:
    static constexpr int kWindow = 85;
    static constexpr int kMinimumInterval = 43;

    // Sizes for `sampleRate` (reallocating only when the length changes) and clears the history;
    // the first pushed sample is taken and analysed at once.
    void prepare(float sampleRate);
    // One input sample; true when it completed a confident detection (lag() then holds it).
    bool push(float x) noexcept {
        if (--decimationCountdown > 0)
            return false;
        decimationCountdown = factor;
        historyWrite = historyWrite == 0 ? historySize - 1 : historyWrite - 1;
        history[static_cast<size_t>(historyWrite)] = x;
        history[static_cast<size_t>(historyWrite + historySize)] = x;
        if (--detectionCountdown > 0)
            return false;
        return detect();
    }

    // The last confident period in decimated samples; multiply by factor() for input samples.
    float lag() const noexcept { return lastLag; }
    int decimation() const noexcept { return factor; }
    int historyLength() const noexcept { return historySize; }

private:
    bool detect() noexcept;

    std::vector<float> history;
    int historySize = 0;
    int historyWrite = 0;
    int factor = 1;
    int decimationCountdown = 1;
    int detectionCountdown = 1;
    float lastLag = 0.0f;
    PitchTracker tracker;
};

} // namespace Vantor::Q6Z
