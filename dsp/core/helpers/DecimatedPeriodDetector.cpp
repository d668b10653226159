/*
 * Sizes the decimated history and runs the period search that push triggers when its countdown
 * ends. Both countdowns start at 1, so prepare makes the first pushed sample start a search.
 */
#include "dsp/core/helpers/DecimatedPeriodDetector.h"

#include <algorithm>

namespace Vantor::Q6Z {

void DecimatedPeriodDetector::prepare(float sampleRate) {
    factor = std::max(static_cast<int>(sampleRate / 7200.0f), 1);
    // At 48 kHz the factor is 6, and 48000 / 570 truncates to 84, giving a length of 169.
    const int length = std::max(static_cast<int>(sampleRate / (95.0f * static_cast<float>(factor))), 2) + kWindow;
    if (history.size() != static_cast<size_t>(2 * length))
        history.assign(static_cast<size_t>(2 * length), 0.0f);
    std::fill(history.begin(), history.end(), 0.0f);
    if (length != historySize || tracker.windowSize() != kWindow)
        tracker.setup(kWindow, length - kWindow);
    historySize = length;
    historyWrite = length;
    decimationCountdown = 1;
    detectionCountdown = 1;
    lastLag = 0.0f;
}

bool DecimatedPeriodDetector::detect() noexcept {
    float clarity = 0.0f;
    const float found = tracker.findPeriod(history.data() + historyWrite, 3, historySize - 86, &clarity);
    const bool confident = clarity > 0.1f;
    if (confident) {
        lastLag = found;
        detectionCountdown = static_cast<int>(found);
    }
    // An unconfident search leaves the countdown spent, so this sets the next attempt 43 decimated
    // samples later.
    detectionCountdown = std::max(detectionCountdown, kMinimumInterval);
    return confident;
}

} // namespace Vantor::Q6Z
