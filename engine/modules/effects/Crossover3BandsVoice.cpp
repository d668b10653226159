/*
 * Splits each channel into low, mid and high through one ThreeBandSplitter. Parameter changes set
 * a flag per crossover, and updateCrossovers later turns the held values into cutoffs, so an
 * unchanged crossover is not redesigned.
 */
#include "engine/modules/effects/Crossover3BandsVoice.h"

namespace Dvk {

void Crossover3BandsEffect::Voice::handleParameterChange(int32_t index, float value) noexcept {
    if (index == kLow)
        lowChanged = true;
    else if (index == kHi)
        highChanged = true;
    BandVoice::handleParameterChange(index, value);
}

void Crossover3BandsEffect::Voice::updateCrossovers() noexcept {
    if (!lowChanged && !highChanged)
        return;
    const float period = module->getSamplePeriod();
    const bool approximate = module->isApproximateCutoff();
    if (lowChanged) {
        lowChanged = false;
        // The splitter takes the cutoff as a fraction of the sample rate: 100 Hz at 48000 Hz
        // becomes about 0.0021.
        splitter.setLowCrossover(module->frequencyForValue(kLow, heldValue(kLow)) * period, approximate);
    }
    if (highChanged) {
        highChanged = false;
        splitter.setHighCrossover(module->frequencyForValue(kHi, heldValue(kHi)) * period, approximate);
    }
}

void Crossover3BandsEffect::Voice::split(float* const* inputs, int32_t offset, int32_t count,
                                         float* const* bands) noexcept {
    for (int32_t c = 0; c < 2; ++c) {
        const float* in = inputs[c] + offset;
        for (int32_t i = 0; i < count; ++i) {
            // The channel index goes along with each sample because one splitter serves both
            // channels, each run here as a whole block.
            const auto out = splitter.processSample(in[i], c);
            bands[c][i] = out.low;
            bands[2 + c][i] = out.mid;
            bands[4 + c][i] = out.high;
        }
    }
}

} // namespace Dvk
