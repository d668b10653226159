#include "engine/modules/modulators/LfoRate.h"

#include <fmt/format.h>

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

} // namespace Dvk::Mod
