#pragma once
// Vantor::Q6Z::Drum::LoopSampleReader: plays a mono 16-bit recording in a loop with linear
// interpolation at frequency / 100 frames per sample (100 Hz plays it as recorded).
// The position wraps by floor modulo, so a step longer than the recording or a negative
// frequency stays inside it; a recording shorter than 2 frames (or none) reads as silence.
//
// Threading: a plain value owned by one voice, touched only by the rendering thread; the data
// belongs to the owner and outlives the reader. Nothing allocates, locks or throws.

#include <cstdint>

namespace Vantor::Q6Z::Drum {

class LoopSampleReader {
public:
    void init(float newStoredRate, float newPosition, const int16_t* newData, int32_t newLength) noexcept;
    float read(float frequency) noexcept;

    float position = 0.0f;
    float storedRate = 0.0f; // kept for the owner
    int32_t length = 0;
    const int16_t* data = nullptr;
};

// Wraps a frame position into 0..length by floor modulo; anything not finite becomes 0.
float wrapFramePosition(float position, int32_t length) noexcept;

} // namespace Vantor::Q6Z::Drum
