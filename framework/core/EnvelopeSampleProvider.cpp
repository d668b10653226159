/*
 * Places the envelope's stages on the drawn width, then answers each sample from the stage its x
 * falls in. Positions are cached by takeVersion or update, while levels and shapes are asked for
 * at each sample, so changed times show only after an update.
 */
#include "framework/core/EnvelopeSampleProvider.h"

#include <cmath>

namespace Halvern {

namespace {
// Progress of x through [from, to); a stage without width counts as done.
float progressIn(float x, float from, float to) noexcept {
    const float span = to - from;
    return span > 0.0f ? (x - from) / span : 1.0f;
}
} // namespace

void EnvelopeSampleProvider::takeVersion(int32_t ownerVersion) {
    version = ownerVersion;
    // This calls the virtual getStageTimes, so the concrete provider must be ready to answer it.
    if (ownerVersion != 0)
        updateStagePositions();
}

void EnvelopeSampleProvider::update() {
    updateStagePositions();
    SampleProvider::update();
}

void EnvelopeSampleProvider::updateStagePositions() {
    float t[kNumStageTimes] = {};
    getStageTimes(t);
    const float e0 = t[0];
    const float e1 = e0 + t[1];
    const float e2 = e1 + t[2];
    const float e3 = e2 + t[3];
    const float release = t[5];
    // With e3 = 1 and release = 3, a negative sustain becomes 1: the total is 5 and the release
    // starts at 0.4.
    const float sustain = t[4] >= 0.0f ? t[4] : 0.2f * (1.0f + e3 + release);
    const float total = e3 + sustain + release;
    // The negated test also catches NaN; zeroed positions make the whole width release.
    if (!(total > 0.0f) || !std::isfinite(total)) {
        positions.fill(0.0f);
        return;
    }
    positions = {e0 / total, e1 / total, e2 / total, e3 / total, (total - release) / total};
}

float EnvelopeSampleProvider::getSample(uint64_t index) {
    if (index >= points)
        return 0.0f;
    const float x = points > 1 ? static_cast<float>(index) / static_cast<float>(points - 1) : 0.0f;
    const auto& p = positions;
    const float peak = getPeakLevel();
    const float sustain = getSustainLevel();
    if (x < p[0])
        return 0.0f;
    if (x < p[1])
        return getStageShape(0, progressIn(x, p[0], p[1]));
    if (x < p[2])
        return 1.0f + (peak - 1.0f) * getStageShape(1, progressIn(x, p[1], p[2]));
    if (x < p[3])
        return peak + (sustain - peak) * getStageShape(2, progressIn(x, p[2], p[3]));
    if (x < p[4])
        return sustain;
    return (1.0f - getStageShape(4, progressIn(x, p[4], 1.0f))) * sustain;
}

} // namespace Halvern
