/*
 * Turns the stream's rate and block size into the fields effects work from, and supplies the block
 * helpers and parameter types they share. Construction and prepare both derive those fields, clear
 * the tail and then hand the stream to xrDSP. A null stream leaves the derived fields as they
 * were.
 */
#include "dsp/core/base/Q6Effect.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

Q6Surround::~Q6Surround() = default;

Q6Effect::Q6Effect(xrDSP_Parent* parent_, xrStreamInfo* stream_) noexcept : xrDSP(parent_, stream_) {
    if (stream_ != nullptr)
        deriveRateFields(*stream_);
    tailCounter = 0;
    xrDSP::prepare(stream_);
}

Q6Effect::~Q6Effect() = default;

bool Q6Effect::prepare(xrStreamInfo* stream_) {
    if (stream_ != nullptr)
        deriveRateFields(*stream_);
    tailCounter = 0;
    xrDSP::prepare(stream_);
    return true;
}

void Q6Effect::deriveRateFields(const xrStreamInfo& from) noexcept {
    sampleRate = from.sampleRate;
    inverseSampleRate = 1.0f / sampleRate;
    // At 48000 Hz and 512 frames the product is 0.34, so 32 / rate stands; at 44100 Hz and 2048
    // frames it is 1.49, so 1 / 2048 is used and a block's steps add up to at most 1.
    smoothingCoefficient = 32.0f * inverseSampleRate;
    if (smoothingCoefficient * static_cast<float>(from.blockSize) > 1.0f)
        smoothingCoefficient = 1.0f / static_cast<float>(from.blockSize);
    tailLength = static_cast<int64_t>(sampleRate * 0.2f);
    sliceLength = from.blockSize > 0 ? from.blockSize : 4096;
}

void passStereoInput(float** inputs, float** outputs, int frames, int offset) noexcept {
    if (frames <= 0)
        return;
    for (int c = 0; c < 2; ++c)
        if (outputs[c] != inputs[c])
            std::copy(inputs[c] + offset, inputs[c] + offset + frames, outputs[c] + offset);
}

bool isInputSilent(float** inputs, int frames, int offset, int numChannels) noexcept {
    if (frames <= 0)
        return true;
    // The first channel is read even when numChannels is 0, so inputs[0] must be valid whenever
    // frames is positive.
    const int channels = numChannels < 1 ? 1 : numChannels;
    for (int c = 0; c < channels; ++c) {
        const float* channel = inputs[c] + offset;
        for (int i = 0; i < frames; ++i)
            if (std::fabs(channel[i]) > 0.000001f)
                return false;
    }
    return true;
}

// The function-local static is constructed once, on the first call, even if several threads arrive
// together. Static tables in other files can therefore use it whatever their initialisation order.
const xrParameterTypeDelayRatio& sharedDelayRatioType() noexcept {
    static const xrParameterTypeDelayRatio type;
    return type;
}

const xrParameterTypeLfoRate& sharedLfoRateType() noexcept {
    static const xrParameterTypeLfoRate type("Hz", 0.01f, 10.0f);
    return type;
}

const xrParameterTypeExp& sharedLowCutType() noexcept {
    static const xrParameterTypeExp type("Hz", nullptr, 20.0f, 1000.0f);
    return type;
}

const xrParameterTypeExp& sharedHighCutType() noexcept {
    static const xrParameterTypeExp type("Hz", nullptr, 1000.0f, 20000.0f);
    return type;
}

const xrParameterInterpolated<xrParameterTypeExp>& sharedInterpolatedLowCutType() noexcept {
    static const xrParameterInterpolated<xrParameterTypeExp> type("Hz", nullptr, 20.0f, 1000.0f);
    return type;
}

} // namespace Vantor::Q6Z
