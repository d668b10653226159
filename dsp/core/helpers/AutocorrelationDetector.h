#pragma once
// Vantor::Q6Z::AutocorrelationDetector: finds the period of a frame of signal by normalised
// autocorrelation. A Hann-windowed frame of `windowLength` values is correlated with the signal
// at every lag of a range; the first lags, down to the first negative correlation, are the
// frame's own main lobe and never count. Later local peaks count when they reach 0.7 of the best
// peak so far; the position and height of a peak are refined by a parabola through it and its
// neighbours (the height at most 1), and a peak at a longer lag replaces the best one only when
// its height, reduced by 1 − 0.15 ln(lag / best lag), still beats the best height: that keeps
// the fundamental against its multiples.
//
// Threading: setup allocates (not real-time); detect uses the arrays setup made and allocates
// nothing. One thread at a time.

#include <vector>

namespace Vantor::Q6Z {

class AutocorrelationDetector {
public:
    // Window of `windowLength` values, lags below `maxLag`.
    void setup(int windowLength, int maxLag);
    int windowLength() const noexcept { return static_cast<int>(window.size()); }

    // Reads values[0 .. windowLength + maxLag − 1]. Lags from minLag up to maxLag (exclusive,
    // at most the setup's). Returns the period in values (maxLag when no peak was found) and
    // writes the peak's height (0 when none) to *confidence when it is not null.
    float detect(const float* values, int minLag, int maxLag, float* confidence) noexcept;

private:
    std::vector<float> window;
    std::vector<float> frame;       // the windowed frame
    std::vector<float> correlation; // per lag
};

} // namespace Vantor::Q6Z
