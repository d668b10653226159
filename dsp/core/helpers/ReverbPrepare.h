#pragma once
// What the room reverbs (the stereo and the surround one) do alike in prepare:
//  - growScratchBuffers: the scratch buffers a call is rendered into hold one stream block (+ 1);
//    they grow when a stream brings a longer block than any before and never shrink.
//  - applyWithoutFades: the early reflections and the tank take values at once while every
//    value is applied again, then go back to their fade cycles.
//
// Threading: prepare only, while the effect is not processing (growScratchBuffers allocates).

#include <cstddef>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"

namespace Vantor::Q6Z {

template <class Buffers>
void growScratchBuffers(Buffers& buffers, int& capacity, const xrStreamInfo* stream) {
    if (stream != nullptr && stream->blockSize > capacity) {
        capacity = stream->blockSize;
        for (std::vector<float>& buffer : buffers)
            buffer.assign(static_cast<std::size_t>(capacity) + 1, 0.0f);
    }
}

template <class Reflections, class Tank, class Apply>
void applyWithoutFades(Reflections& reflections, Tank& tank, Apply&& apply) {
    reflections.setDeferred(false);
    tank.setDeferred(false);
    apply();
    reflections.setDeferred(true);
    tank.setDeferred(true);
}

} // namespace Vantor::Q6Z
