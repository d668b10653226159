#include "engine/modules/oscillators/TolvKVoice.h"

#include <algorithm>
#include <cmath>

#include "framework/core/TuningScale.h"

namespace Dvk::Osc {

namespace MiniClone = Vantor::Q6Z::MiniClone;

namespace {
// The mean over one cycle of a lane's stored shape (triangle, fat triangle, half tri/saw, ramp,
// saw, pulse) at pulse width p: the fat triangle's bend, c (tri^2 - 1) with c = 0.3 on the
// first half and -0.2 on the second, averages -1/30; the half tri/saw carries p of that; the
// pulse is +1 for a share p of the cycle. The others are symmetric.
float tolvKShapeMean(int32_t shape, float p) noexcept {
    constexpr float kFatMean = -1.0f / 30.0f;
    switch (shape) {
    case 1: return kFatMean;
    case 2: return p * kFatMean;
    case 5: return 2.0f * p - 1.0f;
    default: return 0.0f;
    }
}
// One step of the bank for the shape each lane plays only: the bank computes all six shapes of
// every lane per step (MiniCloneOscillatorBank.cpp); a voice needs one per lane, and lanes at
// level 0 none (their phases still run). The same formulas in the same order, so the same
// values as the bank's outputs. Out-of-range shapes never reach here (the bank stores 0..5).
float tolvKWrapOnce(float x) noexcept { return x >= 1.0f ? x - 1.0f : x; }

struct TolvKEdge {
    float s, t;
};

TolvKEdge tolvKEdgeAt(float x, float dt) noexcept {
    const float s = x < dt ? -1.0f : (x > 1.0f - dt ? 1.0f : 0.0f);
    return {s, s == 0.0f ? 0.0f : (x - (1.0f + s) * 0.5f) / dt + s};
}

float tolvKStepResidual(float x, float dt) noexcept {
    const TolvKEdge e = tolvKEdgeAt(x, dt);
    return e.s == 0.0f ? 0.0f : e.s * e.t * e.t;
}

float tolvKCornerResidual(float x, float dt) noexcept {
    const TolvKEdge e = tolvKEdgeAt(x, dt);
    return e.s == 0.0f ? 0.0f : e.s * e.t * e.t * e.t;
}

float tolvKTriangle(float p, float dt) noexcept {
    return (4.0f * std::fabs(p - 0.5f) - 1.0f) +
           4.0f * dt * (tolvKCornerResidual(tolvKWrapOnce(p + 0.5f), dt) - tolvKCornerResidual(p, dt)) / 3.0f;
}

float tolvKFat(float p, float triangle) noexcept {
    return triangle + (p < 0.5f ? 0.3f : -0.2f) * (triangle * triangle - 1.0f);
}

float tolvKRamp(float p, float dt) noexcept {
    return (2.0f * p - 1.0f) - tolvKStepResidual(p, dt);
}

// `sum` plus the level-weighted lanes' shapes at their phases (added in lane order); then the
// phases advance.
float tolvKStepSelected(MiniClone::OscillatorBank& bank, const float (&increments)[TolvKOsc::kLanes],
                        const float (&levels)[TolvKOsc::kLanes], float sum) noexcept {
    for (int32_t k = 0; k < TolvKOsc::kLanes; ++k) {
        const float dt = std::min(increments[k], 0.5f);
        const float p = bank.phase[k];
        float y = 0.0f;
        if (levels[k] != 0.0f) {
            const float w = bank.width[k];
            switch (bank.shape[k]) {
            case 0: y = tolvKTriangle(p, dt); break;
            case 1: y = tolvKFat(p, tolvKTriangle(p, dt)); break;
            case 2: {
                const float ramp = tolvKRamp(p, dt);
                y = ramp + w * (tolvKFat(p, tolvKTriangle(p, dt)) - ramp);
                break;
            }
            case 3: y = tolvKRamp(p, dt); break;
            case 4: y = -tolvKRamp(p, dt); break;
            default:
                y = (p < w ? 1.0f : -1.0f) + tolvKStepResidual(p, dt) - tolvKStepResidual(tolvKWrapOnce(1.0f + p - w), dt);
                break;
            }
        }
        sum += y * levels[k];
        bank.phase[k] = tolvKWrapOnce(p + dt);
    }
    return sum;
}

} // namespace

TolvKOsc::Voice::Voice(TolvKOsc* module) : OscVoice(module), owner(*module) {}

void TolvKOsc::Voice::start() noexcept {
    for (int32_t k = 0; k < kLanes; ++k) {
        previousPhases[k] = 0.0f;
        bank.shape[k] = 0;
        bank.phase[k] = 0.0f;
        bank.width[k] = 0.5f;
        bank.widthOffset[k] = 0.0f;
    }
    OscVoice::start();
}

void TolvKOsc::Voice::updateLaneRatio(int32_t lane) noexcept {
    const float transpose = value(kTranspose1 + lane);
    const float fine = value(kFine1 + lane);
    const float semitones = static_cast<float>(static_cast<int32_t>(48.0f * transpose) - 24) + (2.0f * fine - 1.0f);
    pitchRatios[lane] = Halvern::TuningScale::getDefault().getPitchRatio(semitones);
    pitchDirty = true;
}

void TolvKOsc::Voice::handleParameterChange(int32_t index, float v) noexcept {
    OscVoice::handleParameterChange(index, v);
    if (index >= kShape1 && index < kShape1 + kLanes)
        MiniClone::setOscillatorWaveform(bank, index - kShape1, shapeIndex(v));
    else if (index >= kTranspose1 && index < kTranspose1 + kLanes)
        updateLaneRatio(index - kTranspose1);
    else if (index >= kFine1 && index < kFine1 + kLanes)
        updateLaneRatio(index - kFine1);
    else if (index >= kPw1 && index < kPw1 + kLanes)
        storedPulseWidths[index - kPw1] = pulseWidth(v);
}

void TolvKOsc::Voice::setTrackedNote(float pitch) noexcept {
    const float f = getTuningScale().getFrequency(pitch + glideOffset + getChannelControllerValue());
    const float base = f * totalRatio * owner.getSamplePeriod();
    for (int32_t k = 0; k < kLanes; ++k) increments[k] = base * pitchRatios[k];
}

void TolvKOsc::Voice::noteOn(int32_t channel_, int32_t note_, int32_t velocity_) noexcept {
    OscVoice::noteOn(channel_, note_, velocity_);
    samplingChosen = false;
    oversampled = false;
}

bool TolvKOsc::Voice::render(float** /*inputs*/, float** outputs, int32_t offset, int32_t frames) noexcept {
    float gainLeft = 0.0f;
    float gainRight = 0.0f;
    computeLevelAndPan(gainLeft, gainRight);
    float levels[kLanes];
    float dt[kLanes];
    for (int32_t k = 0; k < kLanes; ++k) {
        bank.width[k] = storedPulseWidths[k];
        levels[k] = value(kLevel1 + k);
        const float phaseParameter = value(kPhase1 + k);
        const float delta = phaseParameter - previousPhases[k];
        previousPhases[k] = phaseParameter;
        dt[k] = std::min(increments[k], 0.5f);
        float p = bank.phase[k] + delta;
        if (p >= 1.0f)
            p -= 1.0f;
        if (p < 0.0f)
            p += 1.0f;
        bank.phase[k] = p;
    }
    // The lanes' DC (a pulse away from half width, the bent triangles) is taken off the sum, so
    // a voice has no offset that chords would pile up; the shapes themselves are unchanged.
    float offsetDc = 0.0f;
    for (int32_t k = 0; k < kLanes; ++k)
        offsetDc += levels[k] * tolvKShapeMean(bank.shape[k], bank.width[k]);
    if (!samplingChosen) {
        samplingChosen = true;
        float fastest = 0.0f;
        for (int32_t k = 0; k < kLanes; ++k)
            if (levels[k] != 0.0f)
                fastest = std::max(fastest, dt[k]);
        oversampled = fastest > kOversampledShare;
        halfBand.clear();
        steep.setOutputRate(owner.getSampleRate());
        steep.clear();
    }
    float subDt[kLanes];
    for (int32_t k = 0; k < kLanes; ++k)
        subDt[k] = dt[k] / static_cast<float>(kOversampling);
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    for (int32_t i = 0; i < frames; ++i) {
        float sum = -offsetDc;
        if (oversampled) {
            float subs[kOversampling];
            for (float& sub : subs)
                sub = tolvKStepSelected(bank, subDt, levels, 0.0f);
            const float older = halfBand.process(subs[0], subs[1]);
            const float newer = halfBand.process(subs[2], subs[3]);
            sum += steep.process(older, newer);
        } else {
            sum = tolvKStepSelected(bank, dt, levels, sum);
        }
        float gain = 1.0f;
        if (fadeInRemaining > 0) {
            gain = fadeInGain;
            if (--fadeInRemaining == 0)
                fadeInGain = fadeInTarget;
            else
                fadeInGain += fadeInStep;
        }
        left[i] += gainLeft * gain * sum;
        right[i] += gainRight * gain * sum;
    }
    return true;
}

} // namespace Dvk::Osc
