#include "dsp/effects/utility/Gain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const Gain::xrParameterTypeMixerFader kGainFaderType;
const xrParameterTypedB kGainSmallRangeType("%+.1f", "dB", 0, 0, true, -100.0f, 12.0f, "-Inf");

const xrParameterEntry kGainRows[Gain::kNumParameters] = {
    {"Vol", "Gain", &kGainFaderType, nullptr, 0, 0, 0.8064516f, 0},
};

} // namespace

Gain::xrParameterTypeMixerFader::xrParameterTypeMixerFader() noexcept
    : xrParameterTypeFloat("%.2f", "dB", 0, 0, true, -100.0f, 24.0f) {}

void Gain::xrParameterTypeMixerFader::valueText(char* buffer, std::size_t size, float x) const {
    if (x < 0.001f) {
        std::snprintf(buffer, size, "%s", "-inf");
        return;
    }
    xrParameterTypeFloat::valueText(buffer, size, x);
}

Gain::Gain(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    smallRangeRow = kGainRows[kVolume];
    smallRangeRow.type = &kGainSmallRangeType;
    setParameterTable(kGainRows, kNumParameters, kNumParameters);
}

Gain::~Gain() = default;

bool Gain::setProperty(uint64_t id, const void*, int64_t) {
    if (id != static_cast<uint64_t>(fourCharCode("smal")))
        return false;
    smallRange = true;
    // The fader row now reads in the small range: hosts showing it ask for it again.
    if (observer != nullptr)
        observer->notify(this, xrObserver::RowChanged, kVolume, nullptr, 0, 0.0f);
    return true;
}

const void* Gain::getProperty(uint64_t id, int64_t& size) {
    return answerMeterProperty(
        id, size, propertyValue,
        {{fourCharCode("omtl"), &peakLeft}, {fourCharCode("omtr"), &peakRight}, {fourCharCode("RMmt"), &rms}});
}

// Each instance answers its own row: rewriting the shared static row would show one instance's
// range in every other instance (and race with a reader on another thread).
const xrParameterEntry* Gain::getParameterInfo(int64_t index) const noexcept {
    if (index != kVolume)
        return nullptr;
    return smallRange ? &smallRangeRow : &kGainRows[kVolume];
}

void Gain::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    const float x = value;
    if (smallRange) {
        targetGain = 4.0f * x * x;
    } else if (x < 0.001f) {
        targetGain = 0.0f;
    } else {
        // The row's default (100/124 as a float) lands within rounding of 0 dB: unity is exact.
        const float dB = -100.0f + 124.0f * x;
        targetGain = std::fabs(dB) < 1e-4f ? 1.0f : std::pow(10.0f, dB * 0.05f);
    }
}

bool Gain::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    currentGain = targetGain;
    glideCoefficient = 100.0f * inverseSampleRate;
    peakLeft.clear();
    peakRight.clear();
    rms.clear();
    // At least one sample, so that the ring's modulo is defined at any rate.
    const auto window = static_cast<size_t>(std::max(1, static_cast<int>(0.7f * sampleRate)));
    history.assign(window, 0.0f);
    writeIndex = 0;
    runningSum = 0.0f;
    tailLength = static_cast<int64_t>(window);
    return true;
}

void Gain::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    forEachSlice(frames, offset, [&](int n, int at) noexcept { processSlice(inputs, outputs, n, status, at); });
}

void Gain::processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (history.empty()) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        peakLeft.clear();
        peakRight.clear();
        rms.clear();
        return;
    }
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    const auto window = static_cast<int32_t>(history.size());
    const float inverseWindow = 1.0f / static_cast<float>(window);
    // Only positive excursions raise a peak: the comparison is on the signed sample.
    float highL = 0.0f, highR = 0.0f;
    float meanSquare = 0.0f;
    for (int i = 0; i < frames; ++i) {
        currentGain += (targetGain - currentGain) * glideCoefficient;
        const float l = currentGain * inL[i];
        const float r = currentGain * inR[i];
        outL[i] = l;
        outR[i] = r;
        highL = std::max(highL, l);
        highR = std::max(highR, r);
        const float m = (l + r) * 0.5f;
        float& h = history[static_cast<size_t>(writeIndex)];
        // The running sum's rounding can take it below 0 once the window falls silent; its root
        // would then be NaN for good.
        runningSum = std::max(0.0f, runningSum + m * m - h * h);
        h = m;
        meanSquare = runningSum * inverseWindow;
        if (++writeIndex >= window)
            writeIndex = 0;
    }
    if (std::fabs(targetGain - currentGain) < 1e-6f)
        currentGain = targetGain;
    peakLeft.raise(highL);
    peakRight.raise(highR);
    if (frames > 0)
        rms.set(std::sqrt(meanSquare));
}

} // namespace Vantor::Q6Z
