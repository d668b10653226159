#include "engine/modules/effects/Crossover2BandsVoice.h"

namespace Dvk {

void Crossover2BandsEffect::Voice::handleParameterChange(int32_t index, float value) noexcept {
    if (index == kFrequency)
        frequencyChanged = true;
    BandVoice::handleParameterChange(index, value);
}

void Crossover2BandsEffect::Voice::updateCrossovers() noexcept {
    if (!frequencyChanged)
        return;
    frequencyChanged = false;
    stage.setCutoff(module->frequencyForValue(heldValue(kFrequency)), module->getSampleRate(), module->getPrecision());
}

void Crossover2BandsEffect::Voice::split(float* const* inputs, int32_t offset, int32_t count,
                                         float* const* bands) noexcept {
    const float* left = inputs[0] + offset;
    const float* right = inputs[1] + offset;
    for (int32_t i = 0; i < count; ++i) {
        float low[2], high[2];
        stage.process(left[i], right[i], low, high);
        bands[0][i] = low[0];
        bands[1][i] = low[1];
        bands[2][i] = high[0];
        bands[3][i] = high[1];
    }
}

} // namespace Dvk
