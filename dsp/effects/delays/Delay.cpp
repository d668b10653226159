/*
 * Connects the parameter table of the stereo delay to the echo engine inherited from
 * EchoDelayEffect, which does the audio work. Parameter changes reach the engine through
 * setParameter, and process only passes on the buffers, smoothing and tail state.
 */
#include "dsp/effects/delays/Delay.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kDelayPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeOnOff kDelayOnOffType("%d", nullptr, 0, 1, true, 1);

const xrParameterEntry* delayTable() {
    // Built on the first call, since several rows take addresses from functions. Rows must keep
    // the order of Delay::Parameter, whose values index them.
    static const xrParameterEntry rows[Delay::kNumParameters] = {
        {"Mode", "Mode", &EchoDelayEffect::modeType(), nullptr, 0, 0, 0.0f, 0},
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

} // namespace

Delay::Delay(xrDSP_Parent* parent_, xrStreamInfo* stream_) : EchoDelayEffect(parent_, stream_) {
    setParameterTable(delayTable(), kNumParameters, kNumParameters);
}

Delay::~Delay() = default;

// The shared echo rows get the first chance at the index; Mix is handled here only when they
// decline it.
void Delay::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    if (!applyEchoRow(index, x) && index == kMix)
        setEchoMix(x);
    echo.touch();
}

// The stored values are replayed after prepareEcho so the engine is configured from them, and
// settle comes last, once the targets are in place.
bool Delay::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    prepareEcho();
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
