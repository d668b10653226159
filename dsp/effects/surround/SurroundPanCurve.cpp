/*
 * Computes the rotation kernel and the centre rule from the shared pan curve, passing it squared
 * distances.
 */
#include "dsp/effects/surround/SurroundPanCurve.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

std::array<float, kSurroundMainChannels> surroundRotationGains(float turns) noexcept {
    std::array<float, kSurroundMainChannels> g;
    g.fill(1e-15f);
    if (!std::isfinite(turns))
        turns = 0.0f;
    float q = turns - std::floor(turns);
    if (q == 0.0f && turns <= 0.0f)
        q = 1.0f;
    // A tiny negative turn can round q up to 1, hence the limit to 4. For turns = 0.1, k = 0 and t
    // = 0.5, so g[0] and g[1] are both about 0.7078.
    const int k = std::min(static_cast<int>(q * 5.0f), kSurroundMainChannels - 1);
    const float t = std::clamp((q - 0.2f * static_cast<float>(k)) * 5.0f, 0.0f, 1.0f);
    g[static_cast<size_t>(k)] += surroundPanCurve(t * t);
    g[static_cast<size_t>((k + 1) % kSurroundMainChannels)] += surroundPanCurve((t - 1.0f) * (t - 1.0f));
    return g;
}

SurroundCentreRule SurroundCentreRule::forLevel(float percent) noexcept {
    // 100 % gives centre 1 and sides 0; 0 % gives centre 0 and sides about 0.709.
    const float away = 1.0f - 0.01f * percent;
    const float sides = 1.0f - 0.5008f * away;
    return {surroundPanCurve(away * away), surroundPanCurve(sides * sides)};
}

} // namespace Vantor::Q6Z
