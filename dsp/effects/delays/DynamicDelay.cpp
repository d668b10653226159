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

const xrParameterTypeString& dynamicModeType() {
    static const xrParameterTypeString type("Mono|Stereo|Cross", -1);
    return type;
}

const xrParameterEntry* dynamicDelayTable() {
    static const xrParameterEntry rows[DynamicDelay::kNumParameters] = {
        {"Mode", "Mode", &dynamicModeType(), nullptr, 0, 0, 0.0f, 0},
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

const xrParameterEntry& dynamicFreeTimeRow() {
    static const xrParameterEntry row{"Time", "Delay", &DynamicDelay::delayTimeType(), nullptr, 0, 0, 0.3532f, 0};
    return row;
}

} // namespace

const xrParameterTypeDelayTime& DynamicDelay::delayTimeType() noexcept {
    static const xrParameterTypeDelayTime type(4000.0f, 1.0f);
    return type;
}

DynamicDelay::DynamicDelay(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(dynamicDelayTable(), kNumParameters, kNumParameters);
}

DynamicDelay::~DynamicDelay() = default;

bool DynamicDelay::isDependentParameter(int64_t index) const noexcept { return index == kTime; }

const xrParameterEntry* DynamicDelay::getParameterInfo(int64_t index) const noexcept {
    if (index == kTime && !synced.load(std::memory_order_relaxed))
        return &dynamicFreeTimeRow();
    return Q6Effect::getParameterInfo(index);
}

bool DynamicDelay::setProperty(uint64_t id, const void*, int64_t) {
    if (id != kSyncOffProperty)
        return false;
    setParameter(kSync, 0.0f);
    return true;
}

void DynamicDelay::updateDelayTime() noexcept {
    echo.setTimeControl(synced.load(std::memory_order_relaxed), values[kTime], values[kRatio],
                        stream != nullptr ? stream->samplesPerBeat : 0.0, delayTimeType(), sampleRate);
}

void DynamicDelay::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kMode:
        echo.mode = static_cast<EchoLine::Mode>(std::clamp(dynamicModeType().normalisedToIndex(x), 0, 2));
        setParameter(kFeedback, values[kFeedback]);
        break;
    case kSync: {
        const bool now = x >= 0.5f;
        const bool was = synced.exchange(now, std::memory_order_relaxed);
        setParameter(kTime, values[kTime]);
        if (was != now && observer != nullptr)
            observer->notify(this, xrObserver::RowChanged, kTime, nullptr, 0, 0.0f);
        break;
    }
    case kTime:
        updateDelayTime();
        break;
    case kFeedback:
        echo.setFeedbackControl(x, values[kRatio]);
        break;
    case kRatio:
        setParameter(kFeedback, values[kFeedback]);
        updateDelayTime();
        break;
    case kWidth:
        echo.setWidthControl(x);
        break;
    case kLowCut:
        echo.lowCut = onePoleCoefficient(sharedInterpolatedLowCutType().normalisedToPlain(x) * inverseSampleRate);
        break;
    case kHighCut:
        echo.highCut = x > 0.99f ? 1.0f : onePoleCoefficient(sharedHighCutType().normalisedToPlain(x) * inverseSampleRate);
        break;
    case kEnvFbk:
        ducker.feedbackControl.set(x);
        break;
    case kEnvMix:
        ducker.mixControl.set(x);
        break;
    case kEnvRate:
        ducker.coefficient = 1.0f - std::exp(-std::exp(5.0f - 4.0f * x) * inverseSampleRate);
        break;
    case kMix:
        echo.target.dry = 1.0f - x * x;
        echo.target.wet = 2.0f * x - x * x;
        break;
    default:
        break;
    }
    echo.touch();
}

void DynamicDelay::update(int, double) {
    // New offsets are taken up only by a crossfade: the change is marked, as a parameter's is.
    if (synced.load(std::memory_order_relaxed)) {
        updateDelayTime();
        echo.touch();
    }
}

bool DynamicDelay::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    echo.allocate(sampleRate, kMaxSeconds);
    tailLength = echo.cells();
    echo.clearFilters();
    ducker.clear();
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    echo.settle();
    return true;
}

void DynamicDelay::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    echo.process(inputs, outputs, frames, status, offset, smoothingCoefficient, ducker, tailCounter, tailLength);
}

} // namespace Vantor::Q6Z
