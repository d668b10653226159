#include "dsp/effects/dj/DJReverbTank.h"

#include <algorithm>

#include "dsp/core/helpers/TankLayout.h"

namespace Vantor::Q6Z {

namespace {

// Each section's share of its stage's delay from the shared tank table.
constexpr float kDjSectionFactors[DJDiffusionStage::kSections] = {0.5f, 0.6f, 0.7f, 0.8f, 1.0f, 1.0f};

// The two-stage and one-stage forms feed back one stage's output into a stage where the full
// network feeds a sum or a difference of two: about √2 times one output, so the reduced forms
// raise theirs by that much to decay alike.
constexpr float kDjReducedFeedbackGain = 1.41f;
// The full network's channel sums two stages' outputs and taps; in the reduced forms one stage
// stands for both (the two-stage form at full mono, the one-stage form always).
constexpr float kDjOneStageForTwo = 2.0f;
// The reduced forms' output make-up: with one or two stages ringing instead of four, their
// output is raised towards the full network's level, so that holding or freezing the reverb
// does not drop its level.
constexpr float kDjReducedOutputGain = 1.6f;

// 0.35 y³ + 1 − 1.35 y².
float djAmbienceBlend(float y) noexcept {
    return 0.35f * y * y * y + (1.0f - 1.35f * y * y);
}

} // namespace

void DJReverbTank::setSampleRate(float rate) {
    sampleRate = std::max(32000.0f, rate);
    const float k = sampleRate / 48000.0f;
    for (size_t s = 0; s < kStages; ++s)
        stages[s].setup(static_cast<int>(static_cast<float>(TankLayout::kBaseLengths[s]) * k) + 2);
    decayTime = decayLow = decayHigh = 0.5f;
    feedback.fill(0.0f);
    density = roomSize = 1.0f;
    applyDensity();
    decayGain = 0.35f;
    lowDecayGain = highDecayGain = 0.0f;
    tapGain = outputGain = 0.70625f;
    setLowCrossover(0.01f);
    setHighCrossover(0.9f);
    lowFilter.reset();
    highFilter.reset();
    updateDelays(true);
    flushCounter = 1;
    flushPeriod = 32;
}

void DJReverbTank::setDensity(float x) noexcept {
    density = x;
    for (DJDiffusionStage& stage : stages)
        for (int k = 0; k < DJDiffusionStage::kSections; ++k)
            stage.setGain(k, x * TankLayout::kSectionGains[k]);
}

void DJReverbTank::setRoomSize(bool immediate, float x) noexcept {
    roomSize = x;
    updateDelays(immediate);
}

void DJReverbTank::updateDelays(bool immediate) noexcept {
    const float scale = (0.99f * roomSize + 0.01f) * sampleRate / 48000.0f;
    for (size_t s = 0; s < kStages; ++s)
        for (int k = 0; k < DJDiffusionStage::kSections; ++k)
            stages[s].setDelay(k, immediate,
                               static_cast<float>(TankLayout::kSectionDelays[s][k]) * kDjSectionFactors[k] * scale);
}

void DJReverbTank::setAmbience(float x) noexcept {
    tapGain = djAmbienceBlend(x);
    outputGain = djAmbienceBlend(1.0f - x);
}

void DJReverbTank::setDecayTime(float x) noexcept {
    decayTime = x;
    applyDecay();
}

void DJReverbTank::setDecayLow(float x) noexcept {
    decayLow = x;
    applyDecay();
}

void DJReverbTank::setDecayHigh(float x) noexcept {
    decayHigh = x;
    applyDecay();
}

void DJReverbTank::applyDecay() noexcept {
    decayGain = 0.7f * decayTime;
    lowDecayGain = 0.7f * ((decayLow - 0.5f) * 2.0f) * (decayLow > 0.5f ? 1.0f - decayTime : decayTime);
    highDecayGain = 0.7f * ((decayHigh - 0.5f) * 2.0f) * (decayHigh > 0.5f ? 1.0f - decayTime : decayTime);
}

void DJReverbTank::clear() noexcept {
    for (DJDiffusionStage& stage : stages)
        stage.clear();
    updateDelays(true);
}

void DJReverbTank::runNetwork(float& left, float& right) noexcept {
    const float s0 = feedback[0], s1 = feedback[1], s2 = feedback[2], s3 = feedback[3];
    const float m[kStages] = {s0 - s1, s2 - s3, -s2 - s3, s0 + s1};
    float u[kStages];
    for (int k = 0; k < kStages; ++k)
        u[k] = decayInput(k, m[k]);
    const float y0 = stages[0].process(u[0] + left);
    const float y1 = stages[1].process(u[1] + right);
    const float y2 = stages[2].process(u[2] + left);
    const float y3 = stages[3].process(u[3] + right);
    left = (s0 + s3) * outputGain + (stages[0].tap() + stages[3].tap()) * tapGain;
    right = (s1 + s2) * outputGain + (stages[1].tap() + stages[2].tap()) * tapGain;
    feedback = {y0, y1, y2, y3};
}

void DJReverbTank::processSample(float& left, float& right) noexcept {
    runNetwork(left, right);
    countFlush();
}

void DJReverbTank::processBlock(float* left, float* right, long count) noexcept {
    for (long i = 0; i < count; ++i)
        runNetwork(left[i], right[i]);
    flushFilters();
}

void DJReverbTank::processTwoStageSample(float& left, float& right, float morph) noexcept {
    const float s1 = feedback[1], s2 = feedback[2];
    const float a = kDjReducedFeedbackGain * (morph * s1 + (1.0f - morph) * s2);
    const float b = -kDjReducedFeedbackGain * s1;
    const float y1 = stages[1].process(decayInput(1, a) + left);
    const float y2 = stages[2].process(decayInput(2, b) + right);
    const float t1 = stages[1].tap() * tapGain, t2 = stages[2].tap() * tapGain;
    const float e = (t1 + s1 * outputGain) * kDjOneStageForTwo * morph + (t1 + s2 * outputGain) * (1.0f - morph);
    left = kDjReducedOutputGain * e;
    right = kDjReducedOutputGain * (morph * e + (t2 + s1 * outputGain) * (1.0f - morph));
    feedback[1] = y1;
    feedback[2] = y2;
    countFlush();
}

void DJReverbTank::processMonoSample(float& left, float& right) noexcept {
    const float s1 = feedback[1];
    const float a = kDjReducedFeedbackGain * s1;
    const float y1 = stages[1].process(0.5f * (left + right) + decayInput(1, a));
    left = right = kDjOneStageForTwo * (s1 * outputGain + stages[1].tap() * tapGain) * kDjReducedOutputGain;
    feedback[1] = y1;
    countFlush();
}

} // namespace Vantor::Q6Z
