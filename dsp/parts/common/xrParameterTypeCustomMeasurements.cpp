/*
 * Turns a normalised position into a plain value along a stored curve, and typed text back into a
 * position by halving an interval. The halving compares curve values with the target to pick a
 * side, which works only while the values do not fall.
 */
#include "dsp/parts/common/xrParameterTypeCustomMeasurements.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

// Takes the initialiser list, not `curve`, because the base class is constructed before that
// member exists.
float customMeasurementsFirst(std::initializer_list<MeasuredPoint> points) noexcept {
    return points.size() > 0 ? points.begin()->value : 0.0f;
}

float customMeasurementsLast(std::initializer_list<MeasuredPoint> points) noexcept {
    // Counts only the points that will be kept: with 20 given, the range ends at the 16th.
    const std::size_t n = std::min(points.size(), xrParameterTypeCustomMeasurements::kMaxPoints);
    return n > 0 ? (points.begin() + (n - 1))->value : 0.0f;
}

} // namespace

xrParameterTypeCustomMeasurements::xrParameterTypeCustomMeasurements(
    const char* format, const char* unit, std::initializer_list<MeasuredPoint> points) noexcept
    : xrParameterTypeFloat(format, unit, 0, 0, true, customMeasurementsFirst(points), customMeasurementsLast(points)) {
    for (const MeasuredPoint& p : points) {
        if (pointCount == kMaxPoints)
            break;
        curve[pointCount++] = p;
    }
}

float xrParameterTypeCustomMeasurements::normalisedToPlain(float x) const noexcept {
    if (pointCount == 0)
        return 0.0f;
    // Written as a negation so that a NaN also lands here and gets the first value.
    if (!(x > curve[0].position))
        return curve[0].value;
    // The straight line between the first breakpoint at or beyond x and the one before it.
    for (std::size_t i = 1; i < pointCount; ++i) {
        const MeasuredPoint& b = curve[i];
        if (b.position < x)
            continue;
        const MeasuredPoint& a = curve[i - 1];
        const float span = b.position - a.position;
        // For points (0, 10) and (0.5, 20), x = 0.25 gives 10 + 10 * 0.25 / 0.5 = 15.
        return span > 0.0f ? a.value + (b.value - a.value) * (x - a.position) / span : b.value;
    }
    return curve[pointCount - 1].value;
}

float xrParameterTypeCustomMeasurements::textToNormalised(const char* text, float current) const {
    const float target = readClamped(text, current);
    float low = 0.0f;
    float high = 1.0f;
    // A target at or beyond either end is answered with that end exactly, which halving would only
    // approach.
    if (normalisedToPlain(low) >= target)
        return low;
    if (normalisedToPlain(high) <= target)
        return high;
    float mid = 0.5f;
    for (int round = 0; round < kMaxBisections; ++round) {
        mid = 0.5f * (low + high);
        const float value = normalisedToPlain(mid);
        // Stops within the tolerance, or when the interval no longer splits in float.
        if (std::fabs(value - target) <= kTolerance || mid <= low || mid >= high)
            break;
        if (value < target)
            low = mid;
        else
            high = mid;
    }
    return mid;
}

} // namespace Vantor::Q6Z
