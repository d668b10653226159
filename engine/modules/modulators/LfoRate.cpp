/*
 * Turns a speed value into hertz along a fourth-power curve, which gives slow rates more of the
 * control's travel, and back again. The text and its inverse include the module's multiplier;
 * lfoFrequency leaves it to the caller.
 */
#include "engine/modules/modulators/LfoRate.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/model/DvkPlugin.h"

namespace Dvk::Mod {

float freeLfoFrequency(float speed, float minFreq, float maxFreq) noexcept {
    return (maxFreq - minFreq) * speed * speed * speed * speed + minFreq;
}

float lfoFrequency(const DvkPlugin& module, float speed, float minFreq, float maxFreq) noexcept {
    if (module.isTempoSync())
        return module.tempoSyncValue(speed);
    return freeLfoFrequency(speed, minFreq, maxFreq);
}

std::string lfoSpeedText(const DvkPlugin& module, float speed, int32_t speedXIndex, float minFreq, float maxFreq) {
    if (module.getParameter(1) > 0.5f)
        return module.getTimeDivisionName(speed);
    const float k = DvkPlugin::rateMultiplierValue(module.getParameter(speedXIndex));
    return fmt::format("{:.2f} Hz", k * freeLfoFrequency(speed, minFreq, maxFreq));
}

float lfoSpeedFromHz(const DvkPlugin& module, float hz, int32_t speedXIndex, float minFreq, float maxFreq) noexcept {
    const float k = DvkPlugin::rateMultiplierValue(module.getParameter(speedXIndex));
    const float span = maxFreq - minFreq;
    // Negated comparisons also send a NaN multiplier or span here, before the divisions.
    if (!(k > 0.0f) || !(span > 0.0f) || !std::isfinite(hz))
        return 0.0f;
    const float x = std::clamp((hz / k - minFreq) / span, 0.0f, 1.0f);
    // Two square roots undo the fourth power: 1.34375 Hz on 0.1 .. 20 with multiplier 1 gives x =
    // 0.0625, hence 0.5.
    return std::sqrt(std::sqrt(x));
}

} // namespace Dvk::Mod
