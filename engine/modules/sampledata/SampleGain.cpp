/*
 * Turns decibels into linear factors through one shared exponential and bounds gains and peaks,
 * with the bounding functions reading NaN as unity gain.
 */
#include "engine/modules/sampledata/SampleGain.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Dvk {

namespace {

constexpr float kDecibelsToExponent = 0.115129255f;  // ln(10) / 20
// The window's ends as linear gains: 10^(-96/20), 10^(24/20), 10^(96/20).
constexpr float kMinLinear = 1.5848932e-5f;
constexpr float kMaxLinear = 15.848932f;
constexpr float kMaxNormalize = 63095.734f;

float linearOf(float db) noexcept {
    return std::exp(db * kDecibelsToExponent);
}

} // namespace

bool isUsableGainDb(double db) noexcept {
    // Beyond the float range the value has no float form at all.
    if (!std::isfinite(db) || std::fabs(db) > static_cast<double>(std::numeric_limits<float>::max()))
        return false;
    // The exponential leaves the float range near e^88.7: 770 dB (exponent 88.65) still passes,
    // 771 dB (88.76) does not.
    return std::isfinite(linearOf(static_cast<float>(db)));
}

float gainOfDecibels(float db) noexcept {
    return linearOf(db);
}

float clampSampleGainDb(float db) noexcept {
    if (std::isnan(db))
        return 0.0f;
    return std::clamp(db, kMinSampleGainDb, kMaxSampleGainDb);
}

float sampleGainOfDecibels(float db) noexcept {
    return linearOf(clampSampleGainDb(db));
}

float clampSampleGain(float linear) noexcept {
    if (std::isnan(linear))
        return 1.0f;
    return std::clamp(linear, kMinLinear, kMaxLinear);
}

float normalizeGainOfPeak(float peak) noexcept {
    // The negated test also catches NaN, which `peak <= 0` would let through.
    if (!(peak > 0.0f))
        return 1.0f;
    // A peak of 0.5 gives 2. The comparison comes first because 1 / 1e-45 would be infinite.
    return peak < 1.0f / kMaxNormalize ? kMaxNormalize : 1.0f / peak;
}

} // namespace Dvk
