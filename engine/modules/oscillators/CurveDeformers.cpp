#include "engine/modules/oscillators/CurveDeformers.h"

#include <algorithm>
#include <cmath>

namespace Halvern {

namespace {

constexpr float kPi = 3.14159265358979f;

// The distance between two cycle positions, going round the cycle the short way.
float cycleDistance(float a, float b) {
    float d = std::fabs(a - b);
    return std::min(d, 1.0f - d);
}

} // namespace

// ---- Pwm ------------------------------------------------------------------------------------

void ICurveDisplayer::PwmDeformer::begin(float x, float y) {
    grabX = dragX = x;
    grabY = dragY = y;
}

void ICurveDisplayer::PwmDeformer::set(float x, float y) {
    dragX = x;
    dragY = y;
}

float ICurveDisplayer::PwmDeformer::apply(const Function& f, float x) const {
    // The warp maps the drag position back to the grabbed one; each side of it is stretched
    // linearly. A drag to an end of the cycle squeezes the other side to a point.
    float u = 0.0f;
    if (x < dragX)
        u = dragX > 0.0f ? x / dragX * grabX : grabX;
    else
        u = dragX < 1.0f ? grabX + (x - dragX) / (1.0f - dragX) * (1.0f - grabX) : grabX;
    float value = f(u);
    const float d = cycleDistance(x, dragX);
    if (d < kBumpHalfWidth)
        value += (dragY - grabY) * 0.5f * (1.0f + std::cos(kPi * d / kBumpHalfWidth));
    return std::clamp(value, -1.0f, 1.0f);
}

// ---- Sync -----------------------------------------------------------------------------------

void ICurveDisplayer::SyncDeformer::begin(float x, float /*y*/) { restart = x; }

void ICurveDisplayer::SyncDeformer::set(float x, float /*y*/) { restart = x; }

float ICurveDisplayer::SyncDeformer::apply(const Function& f, float x) const {
    return x < restart ? f(x) : f(x - restart);
}

// ---- Clip -----------------------------------------------------------------------------------

void ICurveDisplayer::ClipDeformer::begin(float /*x*/, float /*y*/) { level = 0.0f; }

void ICurveDisplayer::ClipDeformer::set(float /*x*/, float y) { level = y; }

float ICurveDisplayer::ClipDeformer::apply(const Function& f, float x) const {
    const float value = f(x);
    return level >= 0.0f ? std::min(value, level) : std::max(value, level);
}

} // namespace Halvern
