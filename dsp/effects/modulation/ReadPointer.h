#pragma once
// Vantor::Q6Z::ReadPointer: a speed-limited read position in a delay line written at
// descending positions, as the multi-voice chorus and the ensemble steer their voices. At each
// control update a voice gets a per-sample speed that brings it to its target delay by the
// next update; a speed of -1 holds the delay, 0 (the limit) lets it grow by one sample per
// sample, so a voice never plays backwards. Shrinking is not limited.
//
// Threading: owned by one effect; audio thread only.

#include <cstdint>

namespace Vantor::Q6Z {

struct ReadPointer {
    int32_t index = 100;
    float fraction = 0.0f;
    float speed = -1.0f;

    // Speed toward `target` (samples) over `period` samples, given the pointer's distance
    // behind the write position.
    void steer(float target, int32_t distance, float period) noexcept {
        const float s = (target - fraction - static_cast<float>(distance)) / period - 1.0f;
        speed = s < 0.0f ? s : 0.0f;
    }
    // Moves by `speed`; stepping down from 0 continues at `last`.
    void advance(int32_t last) noexcept {
        fraction += speed;
        while (fraction < 0.0f) {
            fraction += 1.0f;
            index = index == 0 ? last : index - 1;
        }
    }
};

} // namespace Vantor::Q6Z
