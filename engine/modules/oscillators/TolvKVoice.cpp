#include "engine/modules/oscillators/TolvKVoice.h"

#include "engine/modules/oscillators/TolvKLanes.h"

#include <algorithm>
#include <cmath>

#include "framework/core/TuningScale.h"

namespace Dvk::Osc {

namespace MiniClone = Vantor::Q6Z::MiniClone;
using Halvern::Dsp::FloatLanes;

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
    // a voice has no offset that chords would pile up; the shapes themselves are unchanged. This
    // mends a fault: these shapes carry a mean of their own, and without the subtraction the
    // voice's output sits off zero (less headroom after it, clicks at note starts and ends).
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
    const TolvK::ShapeMasks masks(bank, levels);
    FloatLanes phase{bank.phase[0], bank.phase[1], bank.phase[2], bank.phase[3]};
    const FloatLanes width{bank.width[0], bank.width[1], bank.width[2], bank.width[3]};
    const FloatLanes levelLanes{levels[0], levels[1], levels[2], levels[3]};
    const FloatLanes dtLanes{dt[0], dt[1], dt[2], dt[3]};
    const FloatLanes subDtLanes{subDt[0], subDt[1], subDt[2], subDt[3]};
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    for (int32_t i = 0; i < frames; ++i) {
        float sum = -offsetDc;
        if (oversampled) {
            float subs[kOversampling];
            for (float& sub : subs)
                sub = TolvK::stepSelected(phase, width, subDtLanes, levelLanes, masks, 0.0f);
            const float older = halfBand.process(subs[0], subs[1]);
            const float newer = halfBand.process(subs[2], subs[3]);
            sum += steep.process(older, newer);
        } else {
            sum = TolvK::stepSelected(phase, width, dtLanes, levelLanes, masks, sum);
        }
        const float gain = nextFadeInGain();
        left[i] += gainLeft * gain * sum;
        right[i] += gainRight * gain * sum;
    }
    for (int32_t k = 0; k < kLanes; ++k) bank.phase[k] = phase[k];
    return true;
}

} // namespace Dvk::Osc
