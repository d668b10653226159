#include "dsp/effects/eq_tone_distortion/ProfiledDistortion.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6Random.h"

namespace Vantor::Q6Z {

namespace {

// The shelf and low-pass Q rows reach 0, where a design would divide by zero: a Q below this
// designs at this value instead.
constexpr float kPdMinimumQ = 0.01f;

float pdQ(float q) noexcept { return std::max(q, kPdMinimumQ); }

// Design frequencies stay below the Nyquist frequency at any rate.
float pdFrequency(float hz, float rate) noexcept { return std::min(hz, 0.49f * rate); }

// A one-pole coefficient for `hz`, its corner at most 0.49 of the rate: past about 0.75 of it
// the coefficient passes 2 and the one-pole rings up (a 20 kHz smoother at 22.05 kHz ran the
// output up to NaN).
float pdOnePole(float hz, float rate) noexcept {
    return onePoleCoefficient(std::min(hz / rate, 0.49f));
}

// Transformer, Vinyl and Synth never oversample.
bool pdAllowsOversampling(int model) noexcept {
    return model != ProfiledDistortion::kTransformer && model != ProfiledDistortion::kVinyl &&
           model != ProfiledDistortion::kSynth;
}

} // namespace

ProfiledDistortion::ProfiledDistortion(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    outputLowPassQ = 0.7f;
    depthOffset = 1.0f;
    linkFactor = 1.0f;
    setParameterTable(parameterRows(), kNumEntries, kNumValues);
}

ProfiledDistortion::~ProfiledDistortion() = default;

float ProfiledDistortion::plainOf(int64_t row, float v) const noexcept {
    const xrParameterEntry* entry = getParameterInfo(row);
    return entry != nullptr && entry->type != nullptr ? entry->type->normalisedToPlain(v) : v;
}

void ProfiledDistortion::setParameter(int64_t index, float v) noexcept {
    if (index < 0 || index >= valueCount)
        return;
    Q6Effect::setParameter(index, v);
    const float R = rate();
    switch (index) {
    case kDepth:
        driveTarget = v * depthOffset;
        break;
    case kVary:
        varyAmount = 0.6f * v;
        break;
    case kModel:
        requestedModel = std::clamp(getParameterInfo(kModel)->type->normalisedToIndex(v), 0, kNumModels - 1);
        break;
    case kMix:
        mix = v;
        break;
    case kSplitHP:
        highPassTarget = std::max(30.0f, plainOf(index, v));
        blendTarget = v < 0.05f ? 1.0f - 20.0f * v : 0.0f;
        break;
    case kSplitLP:
        lowPassTarget = plainOf(index, v);
        break;
    case kSmooth: smootherTarget = pdOnePole(plainOf(index, v), R); break;
    case kDepthOffset:
        depthOffset = v;
        setParameter(kDepth, values[kDepth]);
        break;
    case kWriteAction:
        // Stored only: no model dump is written (see the class comment).
        break;
    default:
        if (index <= 32)
            applyStageRow(index, v);
        else
            applyFilterRow(index, v);
        break;
    }
}

// Rows 8..32: the stages' own settings (stage 1 from 8, stage 2 from 17, stage 3 from 26 to 32).
void ProfiledDistortion::applyStageRow(int64_t index, float v) noexcept {
    const auto n = static_cast<std::size_t>((index - kTube1On) / 9);
    TubeStage& stage = stages[n];
    switch ((index - kTube1On) % 9) {
    case 0:
        stage.on = v > 0.5f;
        // Also marks the gains dirty: the gain law spreads the drive over the stages that are
        // on, and a stage switched alone would otherwise keep the gains of the old count until
        // the drive next moved.
        gainsDirty = true;
        break;
    case 1:
        stage.drive = v;
        gainsDirty = true;
        break;
    case 2:
        stage.setSoft(v);
        kneesDirty = true;
        if (index == kTube3Soft) {
            const float R = rate();
            envelopeCoefficient[0] = 1.0f - std::exp(-std::exp(12.0f - 12.0f * v) / R);
            envelopeCoefficient[1] = 1.0f - std::exp(-std::exp(12.0f - 12.0f * (v - 0.1f)) / R);
        }
        break;
    case 3:
        stage.bias = 2.0f * (v - 0.5f);
        break;
    case 4: {
        const float w = 1.0f - v;
        stage.e = 1.0f + 100.0f * w * w * w;
        gainsDirty = true;
        break;
    }
    case 5:
        stage.outputLowPassFrequency = plainOf(index, v);
        stage.outputLowPassActive = v < 1.0f;
        designOutputLowPass(stage, false);
        break;
    case 6:
        stage.o = v * v;
        gainsDirty = true;
        break;
    case 7: // rows 15 and 24 (stage 3's threshold is row 45)
        stage.t = std::pow(10.0f, plainOf(index, v) / 20.0f);
        gainsDirty = true;
        break;
    default: // rows 16 and 25: stored only
        break;
    }
}

// Rows 33..61: the shelves, stage 3's own rows, the output and the coefficients.
void ProfiledDistortion::applyFilterRow(int64_t index, float v) noexcept {
    const float R = rate();
    const float plain = plainOf(index, v);
    switch (index) {
    case 33: case 34: case 35:
        preLow[index - 33] = plain;
        lowShelvesDirty = true;
        break;
    case 36:
        preHigh[0] = plain;
        highShelvesDirty = true;
        break;
    case 37:
        preHigh[1] = std::pow(10.0f, plain / 20.0f);
        highShelvesDirty = true;
        break;
    case 38:
        preHigh[2] = plain;
        highShelvesDirty = true;
        break;
    case 39:
        postLow[0] = plain;
        lowShelvesDirty = true;
        diodesPostCoefficient = pdOnePole(plain, R);
        break;
    case 40: case 41:
        postLow[index - 39] = plain;
        lowShelvesDirty = true;
        break;
    case 42:
        postHigh[0] = plain;
        highShelvesDirty = true;
        break;
    case 43:
        postHigh[1] = std::pow(10.0f, plain / 20.0f);
        highShelvesDirty = true;
        break;
    case 44:
        postHigh[2] = plain;
        highShelvesDirty = true;
        break;
    case 45:
        stages[2].t = std::pow(10.0f, plain / 20.0f);
        gainsDirty = true;
        break;
    case kTube3Mode:
        stages[2].shape = static_cast<TubeShape>(
            std::clamp(getParameterInfo(kTube3Mode)->type->normalisedToIndex(v), 0, 7));
        break;
    case 47:
        sineStereo = v > 0.5f;
        gainsDirty = true;
        break;
    case 48:
        linkValue = v;
        break;
    case 49: splitCoefficient = pdOnePole(plain, R); break;
    case 55:
        outputGain = 2.0f * v * v;
        break;
    case 56: dcCoefficient = pdOnePole(plain, R); break;
    case 57:
        outputLowPassQ = plain;
        for (TubeStage& stage : stages)
            designOutputLowPass(stage, false);
        break;
    case 58: addLowPassCoefficient = pdOnePole(plain, R); break;
    case 59:
        addLowPassGain = 2.0f * v * v;
        break;
    case 60: leak = 1.0f - pdOnePole(plain, R); break;
    case kOversample:
        oversampleRequest = v > 0.5f;
        break;
    default: // 50..54 and 62..70: stored only
        break;
    }
}

void ProfiledDistortion::designOutputLowPass(TubeStage& stage, bool reset) noexcept {
    const float R = rate();
    stage.outputLowPass.setLowPass(reset, pdFrequency(stage.outputLowPassFrequency, R), pdQ(outputLowPassQ), 1.0f, R);
}

void ProfiledDistortion::designLowShelves(bool reset) noexcept {
    const float R = rate();
    preLowShelf.setLowShelf(reset, pdFrequency(preLow[0], R), std::pow(10.0f, linkFactor * preLow[1] / 20.0f),
                            pdQ(preLow[2]), 1.0f, R);
    postLowShelf.setLowShelf(reset, pdFrequency(postLow[0], R), std::pow(10.0f, linkFactor * postLow[1] / 20.0f),
                             pdQ(postLow[2]), 1.0f, R);
    if (stages[2].shape == TubeShape::Diodes)
        diodesHighPass.setHighPass(reset, pdFrequency(preLow[0], R), pdQ(preLow[2]), 1.0f, R);
    lowShelvesDirty = false;
}

void ProfiledDistortion::designHighShelves(bool reset) noexcept {
    const float R = rate();
    preHighShelf.setHighShelf(reset, pdFrequency(preHigh[0], R), preHigh[1], pdQ(preHigh[2]), 1.0f, R);
    postHighShelf.setHighShelf(reset, pdFrequency(postHigh[0], R), postHigh[1], pdQ(postHigh[2]), 1.0f, R);
    highShelvesDirty = false;
}

void ProfiledDistortion::computeGains() noexcept {
    computeTubeGains(stages, controlDrive);
    const float d2 = controlDrive * controlDrive;
    diodesLowCoefficient = onePoleCoefficient(std::min((d2 * d2 * 11500.0f + 500.0f) / rate(), 0.49f));
    gainsDirty = false;
}

void ProfiledDistortion::loadProfile(int model) noexcept {
    const auto& p = profile(model);
    for (int64_t i = kFirstProfileRow; i <= kLastProfileRow; ++i)
        setParameter(i, p[static_cast<std::size_t>(i - kFirstProfileRow)]);
    modelAllowsOversampling = pdAllowsOversampling(model);
}

bool ProfiledDistortion::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const float R = rate();
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    for (TubeStage& stage : stages) {
        stage.biasSmoothed = 0.0f;
        stage.norm = 1.0f;
    }
    currentModel = requestedModel;
    loadProfile(currentModel);
    // 50 ms fade-in; the drive rises from 0.
    switchState = kFadingIn;
    blockCountdown = 0;
    fadeGain = 0.0f;
    fadeStep = 4.0f / (0.2f * R);
    smoother = smootherTarget;
    highPassFrequency = highPassTarget;
    lowPassFrequency = lowPassTarget;
    inputHighPass.setHighPass(true, pdFrequency(highPassFrequency, R), 0.5f, 1.0f, R);
    inputLowPass.setLowPass(true, pdFrequency(lowPassFrequency, R), 0.5f, 1.0f, R);
    blend = blendTarget;
    for (auto& channels : channelStates)
        for (TubeChannelState& state : channels)
            state.clear();
    for (auto& pair : dcStates)
        pair = {0.0f, 0.0f};
    outSmooth[0] = outSmooth[1] = 0.0f;
    // The add-low-pass and the Diodes one-poles are cleared too: prepare is the engine's reset
    // after a block that came out not finite, and a NaN left in any state would sound for ever
    // (the add-low-pass enters the wet signal even at a gain of 0).
    addLowPass[0] = addLowPass[1] = 0.0f;
    diodesPostState[0] = diodesPostState[1] = diodesLowState[0] = diodesLowState[1] = 0.0f;
    variedTarget = driveTarget;
    varyFactor = 1.0f;
    controlDrive = sampleDrive = blockDrive = 0.0f;
    // The shelves start from the link factor of the drive they start at (0).
    linkFactor = linkValue > 0.0f ? 0.0f : 1.0f;
    designLowShelves(true);
    designHighShelves(true);
    diodesHighPass.setHighPass(true, pdFrequency(preLow[0], R), pdQ(preLow[2]), 1.0f, R);
    for (TubeStage& stage : stages) {
        designOutputLowPass(stage, true);
        stage.recomputeKnee();
    }
    stages[0].shape = stages[1].shape = TubeShape::BiTube;
    computeGains();
    for (TubeStage& stage : stages)
        stage.snapGains();
    controlPeriod = std::max(1, static_cast<int>(0.00073f * R));
    controlCountdown = 1;
    varyCountdown = 1;
    controlCoefficient = onePoleCoefficient(static_cast<float>(controlPeriod) / R);
    gainSmoothing = onePoleCoefficient(5.0f / R);
    rampFactor = 4.0f / R;
    gainsDirty = lowShelvesDirty = true;
    highShelvesDirty = kneesDirty = false;
    diodesPreSmooth[0] = diodesPreSmooth[1] = 0.0f;
    diodesPreCoefficient = 100.0f / R;
    envelope[0] = envelope[1] = 1e-8f;
    previousInput[0] = previousInput[1] = 0.0f;
    oversampling = oversampleRequest && modelAllowsOversampling;
    return true;
}

void ProfiledDistortion::controlTick() noexcept {
    const float c1 = controlCoefficient;
    for (TubeStage& stage : stages)
        stage.smoothBias(c1);
    if (variedTarget != controlDrive || lowShelvesDirty) {
        if (std::fabs(variedTarget - controlDrive) < 1e-6f)
            controlDrive = variedTarget;
        controlDrive += (variedTarget - controlDrive) * c1;
        designLowShelves(false);
        gainsDirty = true;
    }
    if (gainsDirty)
        computeGains();
    const float R = rate();
    // A frequency within 1e-6 of its target takes it; a section is redesigned only when its
    // frequency moved.
    auto follow = [c1](float& frequency, float target) {
        const float before = frequency;
        if (std::fabs(target - frequency) < 1e-6f)
            frequency = target;
        else
            frequency += (target - frequency) * c1;
        return frequency != before;
    };
    if (follow(highPassFrequency, highPassTarget))
        inputHighPass.setHighPass(false, pdFrequency(highPassFrequency, R), 0.5f, 1.0f, R);
    if (follow(lowPassFrequency, lowPassTarget))
        inputLowPass.setLowPass(false, pdFrequency(lowPassFrequency, R), 0.5f, 1.0f, R);
    for (TubeStage& stage : stages)
        stage.checkGainsMoving();
}

void ProfiledDistortion::varyTick() noexcept {
    const float r1 = fastRandomUnipolar();
    const float r2 = fastRandomUnipolar();
    varyFactor = 1.0f - r1 * varyAmount;
    varyCountdown = std::max(1, static_cast<int>((0.8f * r2 + 0.4f) * rate()));
}

} // namespace Vantor::Q6Z
