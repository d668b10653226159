/*
 * Bends a waveform one point at a time: a drag only stores numbers, and each apply call uses them
 * to remap the phase or limit the value, so no bent curve is kept between calls.
 */
#include "framework/core/CurveDeformers.h"

#include <algorithm>

namespace Halvern {

// ---- Pwm ------------------------------------------------------------------------------------

void ICurveDisplayer::PwmDeformer::beginDeform(float x, float y) {
    grabPhase = x;
    grabValue = y;
}

void ICurveDisplayer::PwmDeformer::moveDeform(float x, float y) {
    if (x != 0.0f && x != 1.0f)
        width = x;
    current = y;
}

float ICurveDisplayer::PwmDeformer::apply(const Function& f, float x) const {
    const float m = grabPhase;
    // With m = 0.25 and width = 0.5, x = 0.5 reads f at 0.25 and x = 0.75 reads it at 0.625.
    const float p = x <= width ? x / width * m : m + (1.0f - m) * (x - width) / (1.0f - width);
    const float d = x - m;
    const float bump = (current - grabValue) * 0.0025f / (d * d + 0.0025f);
    return std::clamp(f(p) + bump, -1.0f, 1.0f);
}

// ---- Sync -----------------------------------------------------------------------------------

void ICurveDisplayer::SyncDeformer::moveDeform(float x, float /*y*/) { syncPoint = x; }

float ICurveDisplayer::SyncDeformer::apply(const Function& f, float x) const {
    // A sync point of 1 never reaches the division, since x stays at or below it.
    return x <= syncPoint ? f(x) : f((x - syncPoint) / (1.0f - syncPoint));
}

// ---- Clip -----------------------------------------------------------------------------------

void ICurveDisplayer::ClipDeformer::moveDeform(float /*x*/, float y) { level = y; }

float ICurveDisplayer::ClipDeformer::apply(const Function& f, float x) const {
    const float value = f(x);
    // Level 0.3 lowers 0.8 to 0.3 but keeps -0.8.
    return level >= 0.0f ? std::min(value, level) : std::max(value, level);
}

} // namespace Halvern
