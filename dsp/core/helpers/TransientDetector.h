#pragma once
// Vantor::Q6Z::TransientDetector: the library's onset detector. The input's 800 Hz one-pole
// high-pass feeds a peak follower (instant rise, fall at 11 rad/s); a fast (403 rad/s) and a slow
// (96 rad/s) average follow the peak, and an onset is the fast average rising past a threshold
// times the slow one. After an onset the owner calls retrigger, which lifts the slow average to
// the fast one so that the same rise does not fire again.
//
// Threading: owned by one effect and used on its processing thread only.

#include "dsp/core/helpers/SmoothedBiquad.h"

namespace Vantor::Q6Z {

class TransientDetector {
public:
    // Coefficients for the rate, high-pass cleared; the peak starts at `peak`, the averages at 0.
    void prepare(float sampleRate, float peak) noexcept;
    // One input sample; answers the ratio fast / slow while the fast average is above the slow
    // one (1e9 while the slow one is still 0), else 0.
    float step(float x) noexcept {
        const float h = highPass.processOnePole(x);
        peak = h > peak ? h : peak + (h - peak) * peakCoefficient;
        fast += (peak - fast) * fastCoefficient;
        slow += (peak - slow) * slowCoefficient;
        if (!(fast > slow))
            return 0.0f;
        return slow > 0.0f ? fast / slow : 1e9f;
    }
    void retrigger() noexcept { slow = fast; }

private:
    SmoothedBiquad highPass;
    float peak = 1.0f, fast = 0.0f, slow = 0.0f;
    float peakCoefficient = 0.0f, fastCoefficient = 0.0f, slowCoefficient = 0.0f;
};

} // namespace Vantor::Q6Z
