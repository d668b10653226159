#pragma once
// Vantor::Q6Z::PitchTracker: the period of a monophonic signal from a block of samples, by a
// Hann-windowed, energy-normalised autocorrelation with parabolic peak interpolation, and how
// clear the periodicity is (0..1). Peaks count only after the correlation has first gone negative
// (which skips the peak at lag 0); a later, longer candidate must beat the best one by its weight
// 1 − 0.15 ln(lag / best lag) (0.896 at twice the period), so the first peak usually wins.
//
// Threading: setup allocates and runs while the owner is not analysing; findPeriod runs on the
// owner's thread (the audio thread included) and allocates nothing.

#include <memory>

namespace Vantor::Q6Z {

class PitchTracker {
public:
    // windowSize samples are correlated per lag; lags up to maxLag can be analysed.
    void setup(int windowSize, int maxLag);
    // input holds maxLag − 1 + windowSize samples; 1 ≤ minLag < maxLag ≤ the setup's maxLag.
    // Returns the period in samples (fractional), or maxLag when none was found; writes the clarity
    // through `clarity` when it is not null (0 when none was found or minLag ≥ maxLag).
    float findPeriod(const float* input, int minLag, int maxLag, float* clarity) noexcept;

    int windowSize() const noexcept { return size; }

private:
    int size = 0;
    int lagCapacity = 0;
    std::unique_ptr<float[]> windowed;
    std::unique_ptr<float[]> window;
    std::unique_ptr<float[]> correlation;
};

} // namespace Vantor::Q6Z
