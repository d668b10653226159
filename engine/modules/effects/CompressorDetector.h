#pragma once
// Dvk::CompressorDetector: the level detector and static gain computer the compressor and the
// sidechain compressor share. Per sample pair it smooths the summed square of both channels
// over the RMS window, follows the level in dB with separate attack and release coefficients,
// and answers the gain in dB of a threshold T with slope s (1 / ratio), a quadratic soft knee
// of width W, a downward or an upward mode, and a floor ("range") on the result.
//
// Downward mode lowers levels above the threshold and never goes below the floor; upward mode
// raises levels below it by (T - e)(1 - s), which the floor does not limit. Both knees meet the
// straight segments without a step; with W = 0 the knee is the single point e = T (gain 0).
//
// Threading: a plain record owned by one voice; audio thread only.

#include <algorithm>
#include <cmath>

namespace Dvk {

struct CompressorDetector {
    float attackCoefficient = 0.99773502f;   // 10 ms at 44.1 kHz
    float releaseCoefficient = 0.99977326f;  // 100 ms at 44.1 kHz
    float level = 0.0f;                      // dB
    float windowCoefficient = 0.99546486f;   // 5 ms at 44.1 kHz
    float meanSquare = 1e-25f;
    float threshold = 0.0f;                  // dB
    float slope = 1.0f;
    float rms = 0.0f;
    float kneeWidth = 0.0f;                  // dB; 0 is a hard knee
    float kneeInverse = 1.0f;
    float range = -20.0f;                    // dB
    bool downward = true;

    // Levels below this read as the floor of -150 dB (no logarithm taken).
    static constexpr float kLevelFloorAmplitude = 3.1622776e-8f;
    static constexpr float kLevelFloorDb = -150.0f;

    // One sample pair: updates the detector and answers the gain in dB.
    float computeGainDb(float left, float right) noexcept {
        const float x = static_cast<float>(static_cast<double>(left * left + right * right) + 1e-25);
        meanSquare = x + (meanSquare - x) * windowCoefficient;
        rms = std::sqrt(meanSquare);
        const float u = rms + 1e-25f;
        const float lambda = u < kLevelFloorAmplitude ? kLevelFloorDb : 8.685889f * std::log(u);
        const float coefficient = lambda > level ? attackCoefficient : releaseCoefficient;
        level = lambda + (level - lambda) * coefficient;
        return staticGainDb(level);
    }

    // The static curve: the gain in dB at the level `e` (dB), floor applied.
    float staticGainDb(float e) const noexcept {
        float out = 0.0f;
        if (!curveOutput(e, out))
            return 0.0f;
        return std::max(range, out - e);
    }

    // The output level of the curve at input level `e`; false where the gain is 0 dB at once
    // (below the knee in downward mode, above it in upward mode).
    bool curveOutput(float e, float& out) const noexcept {
        const float lo = threshold - kneeWidth * 0.5f;
        const float hi = threshold + kneeWidth * 0.5f;
        if (downward) {
            if (e < lo)
                return false;
            if (e > hi)
                out = (e - threshold) * slope + threshold;
            else
                out = e + (slope - 1.0f) * 0.5f * kneeInverse * (e - lo) * (e - lo);
        } else {
            if (e > hi)
                return false;
            if (e < lo)
                out = (e - threshold) * slope + threshold;
            else
                out = e + (slope - 1.0f) * -0.5f * kneeInverse * (e - hi) * (e - hi);
        }
        return true;
    }

    // Knee width W in dB: below 0.05 dB a hard knee (width 0, inverse 1).
    void setKneeWidth(float width) noexcept {
        if (width < 0.05f) {
            kneeWidth = 0.0f;
            kneeInverse = 1.0f;
        } else {
            kneeWidth = width;
            kneeInverse = 1.0f / width;
        }
    }
};

} // namespace Dvk
