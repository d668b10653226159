#include "dsp/effects/delays/Delay.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kDelayPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeOnOff kDelayOnOffType("%d", nullptr, 0, 1, true, 1);

const xrParameterTypeString& delayModeType() {
    static const xrParameterTypeString type("Mono|Stereo|Cross", -1);
    return type;
}

const xrParameterEntry* delayTable() {
    static const xrParameterEntry rows[Delay::kNumParameters] = {
        {"Mode", "Mode", &delayModeType(), nullptr, 0, 0, 0.0f, 0},
        {"Sync", "Sync", &kDelayOnOffType, nullptr, 0, 0, 1.0f, 0},
        {"Time", "Delay", &sharedDelayDivisionType(), nullptr, 0, 0, 0.3532f, 0},
        {"Feedback", "Feedback", &kDelayPercentType, nullptr, 0, 0, 0.5f, 0},
        {"Ratio", "L/R Ratio", &sharedDelayRatioType(), "Balance of left and right delay times", 0, 0, 0.5f, 0},
        {"Width", "Width", &kDelayPercentType, nullptr, 0, 0, 1.0f, 0},
        {"LowCut", "Low Cut", &sharedInterpolatedLowCutType(), nullptr, 0, 0, 0.0f, 0},
        {"HighCut", "High Cut", &sharedHighCutType(), nullptr, 0, 0, 1.0f, 0},
        {"Mix", "Mix", &kDelayPercentType, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

// "Time" while Sync is off.
const xrParameterEntry& delayFreeTimeRow() {
    static const xrParameterEntry row{"Time", "Delay", &Delay::delayTimeType(), nullptr, 0, 0, 0.3532f, 0};
    return row;
}

} // namespace

const xrParameterTypeDelayTime& Delay::delayTimeType() noexcept {
    static const xrParameterTypeDelayTime type(4000.0f, 1.0f);
    return type;
}

Delay::Delay(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(delayTable(), kNumParameters, kNumParameters);
}

Delay::~Delay() = default;

bool Delay::isDependentParameter(int64_t index) const noexcept { return index == kTime; }

const xrParameterEntry* Delay::getParameterInfo(int64_t index) const noexcept {
    if (index == kTime && !synced.load(std::memory_order_relaxed))
        return &delayFreeTimeRow();
    return Q6Effect::getParameterInfo(index);
}

void Delay::computeDelayTimes() noexcept {
    echo.setTimeControl(synced.load(std::memory_order_relaxed), values[kTime], values[kRatio],
                        stream != nullptr ? stream->samplesPerBeat : 0.0, delayTimeType(), sampleRate);
}

void Delay::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kMode:
        echo.mode = static_cast<EchoLine::Mode>(std::clamp(delayModeType().normalisedToIndex(x), 0, 2));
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
        computeDelayTimes();
        break;
    case kFeedback:
        echo.setFeedbackControl(x, values[kRatio]);
        break;
    case kRatio:
        setParameter(kFeedback, values[kFeedback]);
        computeDelayTimes();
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
    case kMix:
        echo.target.wet = 2.0f * x - x * x;
        echo.target.dry = 1.0f - x * x;
        break;
    default:
        break;
    }
    echo.touch();
}

void Delay::update(int, double) {
    if (synced.load(std::memory_order_relaxed)) {
        computeDelayTimes();
        echo.touch();
    }
}

bool Delay::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    echo.allocate(sampleRate, kMaxSeconds);
    tailLength = echo.cells();
    echo.clearFilters();
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    echo.settle();
    return true;
}

void Delay::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    NoDucking none;
    echo.process(inputs, outputs, frames, status, offset, smoothingCoefficient, none, tailCounter, tailLength);
}

} // namespace Vantor::Q6Z
