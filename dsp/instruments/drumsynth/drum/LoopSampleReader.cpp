/*
 * Plays 16-bit samples as an endless loop, with a fractional position that the frequency moves
 * forward after each read.
 */
#include "dsp/instruments/drumsynth/drum/LoopSampleReader.h"

#include <cmath>

namespace Vantor::Q6Z::Drum {

float wrapFramePosition(float position, int32_t length) noexcept {
    const float span = static_cast<float>(length);
    // For a length of 1000, 1000.5 becomes 0.5 and -0.25 becomes 999.75. The length must be above
    // 0.
    if (!(position >= 0.0f && position < span))
        position -= span * std::floor(position / span);
    // Rounding can land exactly on the end; NaN and infinities fail both tests.
    if (!(position >= 0.0f && position < span))
        position = 0.0f;
    return position;
}

void LoopSampleReader::init(float newStoredRate, float newPosition, const int16_t* newData,
                            int32_t newLength) noexcept {
    storedRate = newStoredRate;
    data = newData;
    length = newData != nullptr ? newLength : 0;
    position = length >= 2 ? wrapFramePosition(newPosition, length) : 0.0f;
}

float LoopSampleReader::read(float frequency) noexcept {
    if (data == nullptr || length < 2)
        return 0.0f;
    const auto i = static_cast<int32_t>(position);
    const float f = position - static_cast<float>(i);
    // The last frame blends into the first, so the loop has no gap.
    const int32_t j = i + 1 < length ? i + 1 : 0;
    const float value = (static_cast<float>(data[i]) * (1.0f - f) + static_cast<float>(data[j]) * f) / 32768.0f;
    // 100 Hz advances one frame per call, 50 Hz half a frame. Wrapping here keeps the next call's
    // index inside the data.
    position = wrapFramePosition(position + frequency / 100.0f, length);
    return value;
}

} // namespace Vantor::Q6Z::Drum
