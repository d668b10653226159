/*
 * Turns the parameter rows shared by the echo effects into settings of the echo engine. Rows that
 * depend on each other are applied again through the virtual setParameter: Mode and Ratio resend
 * Feedback, Sync resends Time. Feedback and Time resend nothing, which ends the recursion.
 */
#include "dsp/effects/delays/EchoDelayEffect.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"

namespace Vantor::Q6Z {

namespace {

// "Time" while Sync is off.
const xrParameterEntry& echoFreeTimeRow() {
    static const xrParameterEntry row{"Time", "Delay", &EchoDelayEffect::delayTimeType(), nullptr, 0, 0, 0.3532f, 0};
    return row;
}

} // namespace

// Serves both the displayed free time row and the conversion in updateDelayTime, so the shown and
// the played time agree.
const xrParameterTypeDelayTime& EchoDelayEffect::delayTimeType() noexcept {
    static const xrParameterTypeDelayTime type(4000.0f, 1.0f);
    return type;
}

const xrParameterTypeString& EchoDelayEffect::modeType() noexcept {
    static const xrParameterTypeString type("Mono|Stereo|Cross", -1);
    return type;
}

bool EchoDelayEffect::isDependentParameter(int64_t index) const noexcept {
    return index == kEchoTime;
}

// Time has two descriptions: the free time while Sync is off, otherwise the division row of the
// effect's own table.
const xrParameterEntry* EchoDelayEffect::getParameterInfo(int64_t index) const noexcept {
    if (index == kEchoTime && !synced.load(std::memory_order_relaxed))
        return &echoFreeTimeRow();
    return Q6Effect::getParameterInfo(index);
}

void EchoDelayEffect::updateDelayTime() noexcept {
    echo.setTimeControl(synced.load(std::memory_order_relaxed), values[kEchoTime], values[kEchoRatio],
                        stream != nullptr ? stream->samplesPerBeat : 0.0, delayTimeType(), sampleRate);
}

void EchoDelayEffect::update(int, double) {
    // New offsets are taken up only by a crossfade: the change is marked, as a parameter's is.
    if (synced.load(std::memory_order_relaxed)) {
        updateDelayTime();
        echo.touch();
    }
}

void EchoDelayEffect::prepareEcho() {
    echo.allocate(sampleRate, kMaxSeconds);
    tailLength = echo.cells();
    echo.clearFilters();
}

// Returns false for a row it does not know, which leaves that row to the derived effect.
bool EchoDelayEffect::applyEchoRow(int64_t index, float x) noexcept {
    switch (index) {
    case kEchoMode:
        echo.mode = static_cast<EchoLine::Mode>(std::clamp(modeType().normalisedToIndex(x), 0, 2));
        // Follows the mode assignment so that the feedback is set up with the new mode in place.
        setParameter(kEchoFeedback, values[kEchoFeedback]);
        return true;
    case kEchoSync: {
        // The flag is stored before Time is applied and the observer told, since both
        // updateDelayTime and getParameterInfo read it.
        synced.store(x >= 0.5f, std::memory_order_relaxed);
        setParameter(kEchoTime, values[kEchoTime]);
        if (observer != nullptr)
            observer->notify(this, xrObserver::RowChanged, kEchoTime, nullptr, 0, 0.0f);
        return true;
    }
    case kEchoTime: updateDelayTime(); return true;
    case kEchoFeedback: echo.setFeedbackControl(x, values[kEchoRatio]); return true;
    case kEchoRatio:
        setParameter(kEchoFeedback, values[kEchoFeedback]);
        // The ratio enters both the feedback and the left and right times, so both are renewed.
        updateDelayTime();
        return true;
    case kEchoWidth: echo.setWidthControl(x); return true;
    case kEchoLowCut:
        echo.lowCut = onePoleCoefficient(sharedInterpolatedLowCutType().normalisedToPlain(x) * inverseSampleRate);
        return true;
    case kEchoHighCut:
        // Above 0.99 the coefficient is fixed at 1, whatever the sample rate; lower settings
        // derive it from the cut frequency.
        echo.highCut =
            x > 0.99f ? 1.0f : onePoleCoefficient(sharedHighCutType().normalisedToPlain(x) * inverseSampleRate);
        return true;
    default: return false;
    }
}

} // namespace Vantor::Q6Z
