#pragma once
// What the surround effects' tests share: the gain matrix of an effect read by feeding a constant
// 1.0 on one input channel at a time (separate input and output buffers), and the streams of
// 2, 6 and 8 channels every module is rendered with.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/LibraryEffectRig.h"

namespace zorv::test {

// m[out][in]: the last frame of output `out` while input `in` alone holds 1.0.
using GainMatrix = std::vector<std::vector<float>>;

template <class Effect>
GainMatrix surroundGainMatrix(LibraryEffectRig<Effect>& rig, size_t inputs, size_t outputs, size_t frames = 2048,
                              uint64_t flags = 0) {
    GainMatrix m(outputs, std::vector<float>(inputs, 0.0f));
    for (size_t in = 0; in < inputs; ++in) {
        const ChannelSignal out =
            rig.runChannels(ChannelSignal::constantOn(inputs, frames, in, 1.0f), outputs, 128, flags);
        for (size_t o = 0; o < outputs; ++o)
            m[o][in] = out[o].back();
    }
    return m;
}

inline constexpr size_t kSurroundStreamSizes[] = {2, 6, 8};

} // namespace zorv::test
