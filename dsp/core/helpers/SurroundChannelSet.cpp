/*
 * Gives processing code a full set of channel pointers whatever the caller supplies: absent inputs
 * read from a shared block of zeros, absent outputs write into a discard buffer. prepare allocates
 * both and must run before bind, while passOutputsFrom works on the caller's buffers alone.
 */
#include "dsp/core/helpers/SurroundChannelSet.h"

#include <algorithm>

namespace Vantor::Q6Z {

void SurroundChannelSet::prepare(int frameCount) {
    frames = std::max(1, frameCount);
    zeros.assign(static_cast<size_t>(frames), 0.0f);
    // Each channel has its own stretch: with 512 frames, channel 3 starts at 1536. Blocks must not
    // exceed the prepared length.
    discard.assign(static_cast<size_t>(frames) * kSurroundMaxChannels, 0.0f);
}

bool SurroundChannelSet::bind(float** in, float** out, int offset, int inCount, int outCount) noexcept {
    if (frames == 0)
        return false;
    const int inputCount = in != nullptr ? std::clamp(inCount, 0, kSurroundMaxChannels) : 0;
    const int outputCount = out != nullptr ? std::clamp(outCount, 0, kSurroundMaxChannels) : 0;
    for (int c = 0; c < kSurroundMaxChannels; ++c) {
        const auto k = static_cast<size_t>(c);
        // The offset applies to the caller's buffers only; the substitutes are used from their
        // start.
        inputs[k] = c < inputCount ? in[c] + offset : zeros.data();
        outputs[k] = c < outputCount ? out[c] + offset : discard.data() + k * static_cast<size_t>(frames);
    }
    return true;
}

bool SurroundChannelSet::bind(float** in, float** out, int offset, const xrStreamInfo* stream) noexcept {
    return bind(in, out, offset, inputCountOf(stream), outputCountOf(stream));
}

void SurroundChannelSet::passOutputsFrom(int first, float** in, float** out, int frameCount, int offset,
                                         const xrStreamInfo* stream) noexcept {
    if (out == nullptr || frameCount <= 0)
        return;
    const int inputCount = in != nullptr ? inputCountOf(stream) : 0;
    for (int c = std::max(first, 0); c < outputCountOf(stream); ++c) {
        float* target = out[c] != nullptr ? out[c] + offset : nullptr;
        const float* source = c < inputCount && in[c] != nullptr ? in[c] + offset : nullptr;
        // When input and output share a buffer, the samples are already in place.
        if (target == nullptr || target == source)
            continue;
        if (source != nullptr)
            std::copy(source, source + frameCount, target);
        else
            std::fill(target, target + frameCount, 0.0f);
    }
}

int SurroundChannelSet::inputCountOf(const xrStreamInfo* stream) noexcept {
    // Without stream information the layout is taken as stereo.
    return stream == nullptr ? 2 : std::clamp(stream->numInputs, 0, kSurroundMaxChannels);
}

int SurroundChannelSet::outputCountOf(const xrStreamInfo* stream) noexcept {
    return stream == nullptr ? 2 : std::clamp(stream->numOutputs, 0, kSurroundMaxChannels);
}

} // namespace Vantor::Q6Z
