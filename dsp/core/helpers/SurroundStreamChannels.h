#pragma once
// Vantor::Q6Z::SurroundStreamChannels: the channel pointers a process call of a surround effect
// really carries. The caller passes as many input and output pointers as its stream has channels
// (2 for a stereo stream, 6 for 5.1, 8 for 7.1), so an effect reads an input beyond that count as
// silence and never writes an output beyond it.
//
// Threading: a value read from the stream inside process (audio thread).

#include "dsp/core/base/Q6StreamInfo.h"
#include "dsp/core/helpers/SurroundChannelSet.h"

namespace Vantor::Q6Z {

struct SurroundStreamChannels {
    static constexpr int kMaxChannels = kSurroundMaxChannels;
    int inputs = 2;
    int outputs = 2;

    // A stream's counts within 0..8; no stream counts as stereo.
    static SurroundStreamChannels of(const xrStreamInfo* stream) noexcept {
        return {SurroundChannelSet::inputCountOf(stream), SurroundChannelSet::outputCountOf(stream)};
    }
    // Input channel c from `offset`, or null when the call carries none.
    const float* input(float* const* channels, int c, int offset) const noexcept {
        return c < inputs && channels != nullptr && channels[c] != nullptr ? channels[c] + offset : nullptr;
    }
    // Output channel c from `offset`, or null when the call carries none.
    float* output(float* const* channels, int c, int offset) const noexcept {
        return c < outputs && channels != nullptr && channels[c] != nullptr ? channels[c] + offset : nullptr;
    }
};

} // namespace Vantor::Q6Z
