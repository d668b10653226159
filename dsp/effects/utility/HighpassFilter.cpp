/*
 * Filters two channels through one resonant filter whose settings follow the parameters in small
 * steps. setParameter only moves the targets; processSlice pulls the current values towards them
 * at a fixed sample interval and passes them to the filter, while metering the unfiltered input.
 * prepare must come first, as it converts the cutoff for the sample rate, sets the filter mode and
 * aligns the current values with the targets.
 */
#include "dsp/effects/utility/HighpassFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

constexpr int kHighPassMode = 6;

const HighpassFilter::xrParameterTypeHPCutoff kHighpassCutoffType;
const xrParameterTypePercent kHighpassPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);

const xrParameterEntry kHighpassRows[HighpassFilter::kNumParameters] = {
    {"Cutoff", "Cutoff", &kHighpassCutoffType, nullptr, 0, 0, 0.0f, 0},
    {"Resonance", "Resonance", &kHighpassPercentType, nullptr, 0, 0, 0.0f, 0},
};

} // namespace

HighpassFilter::xrParameterTypeHPCutoff::xrParameterTypeHPCutoff() noexcept
    : xrParameterTypeExp("Hz", "%.0f", 1.0f, 1000.0f) {}

void HighpassFilter::xrParameterTypeHPCutoff::valueText(char* buffer, std::size_t size, float x) const {
    // The same bound as in setParameter, so the text reads "0" exactly where the cutoff target
    // becomes 0.
    if (x < 0.001f) {
        std::snprintf(buffer, size, "%s", "0");
        return;
    }
    xrParameterTypeExp::valueText(buffer, size, x);
}

HighpassFilter::HighpassFilter(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(kHighpassRows, kNumParameters, kNumParameters);
}

HighpassFilter::~HighpassFilter() = default;

const void* HighpassFilter::getProperty(uint64_t id, int64_t& size) {
    return answerMeterProperty(id, size, propertyValue,
                               {{fourCharCode("imtl"), &peakLeft}, {fourCharCode("imtr"), &peakRight}});
}

void HighpassFilter::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    // The cutoff is held as a fraction of the sample rate: 1000 Hz at 48 kHz is about 0.0208. A
    // new rate therefore needs the conversion again, which prepare does by replaying the stored
    // values.
    if (index == kCutoff)
        targetCutoff = value < 0.001f ? 0.0f : kHighpassCutoffType.normalisedToPlain(value) * inverseSampleRate;
    else
        targetResonance = value;
}

bool HighpassFilter::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    // One millisecond rounded to whole samples, 48 at 48 kHz; the minimum of 1 covers very low
    // rates, where it would round to 0.
    controlInterval = std::max(1, static_cast<int32_t>(sampleRate * 0.001f + 0.5f));
    // Makes the first sample after prepare run a control update, so the filter receives its cutoff
    // and resonance before its first tick.
    countdown = 1;
    glideCoefficient = 0.01f;
    currentCutoff = targetCutoff;
    currentResonance = targetResonance;
    filter.reset();
    filter.setMode(kHighPassMode);
    peakLeft.clear();
    peakRight.clear();
    return true;
}

void HighpassFilter::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    forEachSlice(frames, offset, [&](int n, int at) noexcept { processSlice(inputs, outputs, n, status, at); });
}

void HighpassFilter::processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // Once silent, the glide and the countdown stand still too, and resume where they stopped.
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        peakLeft.clear();
        peakRight.clear();
        return;
    }
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    float highL = 0.0f, highR = 0.0f;
    for (int i = 0; i < frames; ++i) {
        // The countdown carries over between slices, so the glide's speed does not depend on the
        // block size. After 100 updates, about 0.1 s, some 37 % of the distance remains.
        if (--countdown <= 0) {
            countdown = controlInterval;
            currentCutoff += (targetCutoff - currentCutoff) * glideCoefficient;
            currentResonance += (targetResonance - currentResonance) * glideCoefficient;
            // The resonant filter takes its cutoff as twice the fraction of the rate (the angle
            // over π); given the plain fraction its corner would sit an octave low.
            filter.setCutoffAndResonance(2.0f * currentCutoff, currentResonance);
        }
        // Both samples are copied before any output is written, so processing in place works.
        const float l = inL[i], r = inR[i];
        highL = std::max(highL, std::fabs(l));
        highR = std::max(highR, std::fabs(r));
        outL[i] = filter.tick(0, l) * 0.5f;
        outR[i] = filter.tick(1, r) * 0.5f;
    }
    // An exponential glide never quite arrives, so the last bit is skipped: 1e-6 of the rate is
    // about 0.05 Hz at 48 kHz. The filter receives the exact value at its next control update.
    if (std::fabs(targetCutoff - currentCutoff) < 1e-6f)
        currentCutoff = targetCutoff;
    if (std::fabs(targetResonance - currentResonance) < 1e-6f)
        currentResonance = targetResonance;
    peakLeft.raise(highL);
    peakRight.raise(highR);
}

} // namespace Vantor::Q6Z
