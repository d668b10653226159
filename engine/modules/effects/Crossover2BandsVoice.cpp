/*
 * Splits stereo into a low and a high band with one crossover stage that takes left and right
 * together as lanes. A parameter change only raises a flag; the next updateCrossovers call reads
 * the held value and retunes the stage, so several changes in between cost one recompute.
 */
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
    // A local copy of the stage: the band writes cannot touch it, so it stays in registers.
    Halvern::Dsp::CrossoverStage local = stage;
    const float* left = inputs[0] + offset;
    const float* right = inputs[1] + offset;
    for (int32_t i = 0; i < count; ++i) {
        Halvern::Dsp::FloatLanes low, high;
        local.process(Halvern::Dsp::stereoLanes(left[i], right[i]), low, high);
        bands[0][i] = low[0];
        bands[1][i] = low[1];
        bands[2][i] = high[0];
        bands[3][i] = high[1];
    }
    // Carries the filter state into the next call, which would otherwise resume from the state
    // before this block.
    stage = local;
}

} // namespace Dvk
