#pragma once
// Vantor::Q6Z::CrossfadeDelay: a delay line whose tap moves only in 20 ms crossfades. Every
// 20 ms (1 / step samples) the tap that was current becomes the previous one and the requested
// delay becomes current; the output then fades linearly from the previous to the current tap,
// whether or not the delay changed. Delays are whole samples; 0 returns the sample just written.
// Delays are clamped to 0 … length − 1, so a tap can never leave the buffer.
//
// Threading: setup runs while the owner is not processing (it may allocate); clear and push run on
// the owner's audio thread and allocate nothing.

#include <cstdint>
#include <vector>

namespace Vantor::Q6Z {

class CrossfadeDelay {
public:
    // length = truncate(seconds × rate); reallocates only when that length changes and is positive;
    // clears the buffer and restarts the crossfade.
    void setup(float sampleRate, float seconds);
    void clear() noexcept;
    // Writes x and returns the delayed (crossfading) sample; `delay` in samples.
    float push(float x, float delay) noexcept;

    int32_t length() const noexcept { return lengthSamples; }
    float currentDelay() const noexcept { return current; }

private:
    std::vector<float> buffer;
    int32_t lengthSamples = 0;
    int32_t writeIndex = 0;
    float current = 0.0f;
    float requested = 0.0f;
    float previous = 0.0f;
    float position = 1.0f;
    float step = 0.0f;
};

} // namespace Vantor::Q6Z
