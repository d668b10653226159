/*
 * Joins the shared echo rows with an envelope ducker that is handed to the echo engine for each
 * block. A parameter change goes through the base class, then the shared rows, then the effect's
 * own rows, and is finally marked with touch so that the engine crossfades to it.
 */
#include "dsp/effects/delays/DynamicDelay.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kDynamicPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiPercent kDynamicBiPercentType("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeOnOff kDynamicOnOffType("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeExp kDynamicEnvRateType("s", nullptr, 0.01f, 1.0f);

const xrParameterEntry* dynamicDelayTable() {
    // The row order must match DynamicDelay::Parameter, because those values index both the table
    // and the switch in applyOwnRow.
    static const xrParameterEntry rows[DynamicDelay::kNumParameters] = {
        {"Mode", "Mode", &EchoDelayEffect::modeType(), nullptr, 0, 0, 0.0f, 0},
        {"Sync", "Sync", &kDynamicOnOffType, nullptr, 0, 0, 1.0f, 0},
        {"Time", "Delay", &sharedDelayDivisionType(), nullptr, 0, 0, 0.3532f, 0},
        {"Feedback", "Feedback", &kDynamicPercentType, nullptr, 0, 0, 0.5f, 0},
        {"Ratio", "Ratio", &sharedDelayRatioType(), "Balance of left and right delay times", 0, 0, 0.5f, 0},
        {"Width", "Width", &kDynamicPercentType, nullptr, 0, 0, 1.0f, 0},
        {"LowCut", "Low Cut", &sharedInterpolatedLowCutType(), nullptr, 0, 0, 0.0f, 0},
        {"HighCut", "High Cut", &sharedHighCutType(), nullptr, 0, 0, 1.0f, 0},
        {"EnvFbk", "Env > Fbk", &kDynamicBiPercentType, nullptr, 0, 0, 0.25f, 0},
        {"EnvMix", "Env > Mix", &kDynamicBiPercentType, nullptr, 0, 0, 0.0f, 0},
        {"EnvRate", "Env Rate", &kDynamicEnvRateType, nullptr, 0, 0, 0.5f, 0},
        {"Mix", "Mix", &kDynamicPercentType, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

} // namespace

DynamicDelay::DynamicDelay(xrDSP_Parent* parent_, xrStreamInfo* stream_) : EchoDelayEffect(parent_, stream_) {
    setParameterTable(dynamicDelayTable(), kNumParameters, kNumParameters);
}

DynamicDelay::~DynamicDelay() = default;

bool DynamicDelay::setProperty(uint64_t id, const void*, int64_t) {
    if (id != kSyncOffProperty)
        return false;
    // Going through setParameter also recalculates the delay time and notifies the observer, which
    // clearing the flag alone would not do.
    setParameter(kSync, 0.0f);
    return true;
}

void DynamicDelay::setParameter(int64_t index, float x) noexcept {
    // Comes first because shared reactions such as updateDelayTime take their input from values
    // and not from x.
    Q6Effect::setParameter(index, x);
    if (!applyEchoRow(index, x))
        applyOwnRow(index, x);
    echo.touch();
}

void DynamicDelay::applyOwnRow(int64_t index, float x) noexcept {
    switch (index) {
    case kEnvFbk:
        ducker.feedbackControl.set(x);
        break;
    case kEnvMix:
        ducker.mixControl.set(x);
        break;
    case kEnvRate:
        // The follower's speed is exp(5 - 4x) per second: a time constant of about 7 ms at 0, 50
        // ms at 0.5 and 370 ms at 1.
        ducker.coefficient = 1.0f - std::exp(-std::exp(5.0f - 4.0f * x) * inverseSampleRate);
        break;
    case kMix: setEchoMix(x); break;
    default:
        break;
    }
}

bool DynamicDelay::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    prepareEcho();
    ducker.clear();
    // The filter, envelope and time settings depend on the sample rate, so the stored values are
    // applied again. settle follows the loop because each of these calls has marked a change.
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    echo.settle();
    return true;
}

void DynamicDelay::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    echo.process(inputs, outputs, frames, status, offset, smoothingCoefficient, ducker, tailCounter, tailLength);
}

} // namespace Vantor::Q6Z
