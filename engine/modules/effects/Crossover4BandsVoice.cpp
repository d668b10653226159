/*
 * Splits stereo into four bands with a tree of three stages, each fed both channels at once as
 * lanes. Parameter changes raise one flag per crossover; updateCrossovers retunes the flagged
 * stages from the held values, and split then runs the tree frame by frame. The filter state lives
 * in the stages between calls until clearSplit resets it.
 */
#include "engine/modules/effects/Crossover4BandsVoice.h"

namespace Dvk {

void Crossover4BandsEffect::Voice::handleParameterChange(int32_t index, float value) noexcept {
    if (index == kLow)
        lowChanged = true;
    else if (index == kMid)
        midChanged = true;
    else if (index == kHi)
        hiChanged = true;
    BandVoice::handleParameterChange(index, value);
}

void Crossover4BandsEffect::Voice::updateCrossovers() noexcept {
    if (!lowChanged && !midChanged && !hiChanged)
        return;
    const float rate = module->getSampleRate();
    const int64_t precision = module->getPrecision();
    // Parameter and stage are passed separately because their orders differ: kMid is the second
    // crossover parameter but stage 0. The flag is taken by reference so that clearing it reaches
    // the member.
    auto update = [&](bool& changed, int32_t index, Stage stage) {
        if (!changed)
            return;
        changed = false;
        stages[stage].setCutoff(module->frequencyForValue(index, heldValue(index)), rate, precision);
    };
    update(lowChanged, kLow, kLowStage);
    update(midChanged, kMid, kMidStage);
    update(hiChanged, kHi, kHiStage);
}

void Crossover4BandsEffect::Voice::split(float* const* inputs, int32_t offset, int32_t count,
                                         float* const* bands) noexcept {
    using Halvern::Dsp::FloatLanes;
    // Local copies of the stages: the band writes cannot touch them, so they stay in registers.
    Halvern::Dsp::CrossoverStage mid = stages[kMidStage], low = stages[kLowStage], hi = stages[kHiStage];
    const float* left = inputs[0] + offset;
    const float* right = inputs[1] + offset;
    for (int32_t i = 0; i < count; ++i) {
        FloatLanes lower, upper, b1, b2, b3, b4;
        // The middle stage has to run first, as its two halves are the inputs of the other stages
        // for the same frame.
        mid.process(Halvern::Dsp::stereoLanes(left[i], right[i]), lower, upper);
        low.process(lower, b1, b2);
        hi.process(upper, b3, b4);
        bands[0][i] = b1[0];
        bands[1][i] = b1[1];
        bands[2][i] = b2[0];
        bands[3][i] = b2[1];
        bands[4][i] = b3[0];
        bands[5][i] = b3[1];
        bands[6][i] = b4[0];
        bands[7][i] = b4[1];
    }
    // All three states go back together, so the next piece continues the filters where this one
    // ended.
    stages[kMidStage] = mid;
    stages[kLowStage] = low;
    stages[kHiStage] = hi;
}

void Crossover4BandsEffect::Voice::clearSplit() noexcept {
    for (auto& stage : stages)
        stage.reset();
}

} // namespace Dvk
