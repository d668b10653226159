#pragma once
// prepareChorusLine: how the chorus family (Chorus, DimensionChorus, VintageChorus, Ensemble)
// sizes its delay line in prepare.
//
// Threading: may allocate; runs in prepare, while the effect is not processing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"
#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

// No line (no storage, length 0) before a stream has given a usable rate; otherwise `seconds`
// at the rate, at least `shortest` cells, with `guard` cells past its end, all silent. Returns
// the length without the guard.
inline int32_t prepareChorusLine(std::vector<float>& line, const xrStreamInfo* stream, float sampleRate, float seconds,
                                 int32_t shortest, int32_t guard) {
    if (stream == nullptr || !(sampleRate >= 1.0f)) {
        line.clear();
        return 0;
    }
    const int32_t length = std::max(shortest, static_cast<int32_t>(sampleRate * seconds));
    zeroBuffer(line, static_cast<std::size_t>(length + guard));
    return length;
}

} // namespace Vantor::Q6Z
