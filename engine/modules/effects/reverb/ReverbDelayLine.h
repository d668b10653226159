#pragma once
// Dvk::Fx::Reverb::DelayLine: one circular delay line of the delay-network reverb, with a
// longest delay fixed at construction and a current delay in milliseconds.
//
// The line holds one sample more than its longest delay needs (ceil(max x rate / 1000) + 1):
// a delay of n samples reads the sample written n frames earlier, so the longest delay needs
// n + 1 slots (with exactly n the longest delay would read back as 0).
//
// Threading: owned by one reverb voice; construction and `setSampleRate` allocate (off the
// audio thread, or with processing held for a rate change); the rest runs on the audio thread.

#include <cstdint>
#include <memory>

namespace Dvk::Fx::Reverb {

class DelayLine {
public:
    DelayLine(float maxDelayMs, float rate);

    // The delay in ms (limited to what the line holds); the read position follows.
    void setDelay(float ms) noexcept;
    float getDelay() const noexcept { return delayMs; }
    // Writes x, then reads the delayed sample (x itself for a delay of 0).
    float process(float x) noexcept {
        buffer[writePos] = x;
        const float y = buffer[readPos];
        readPos = readPos + 1 == size ? 0 : readPos + 1;
        writePos = writePos + 1 == size ? 0 : writePos + 1;
        return y;
    }
    // Sized for a new rate, zeroed, restarted. Reuses the buffer when it is large enough; when
    // a larger one cannot be allocated the line keeps its buffer and its delays are limited to
    // it (no exception: a rate change must not leave the voice half-built).
    void setSampleRate(float rate) noexcept;
    // Zeroes the samples and restarts the positions for the current delay.
    void clear() noexcept;

    int32_t getSize() const noexcept { return size; }
    // The delay in whole samples that the read position keeps.
    int32_t delaySamples() const noexcept;

private:
    void placeReadPosition() noexcept;

    float rate = 44100.0f;
    float maxDelayMs = 0.0f;
    float delayMs = 0.0f;
    std::unique_ptr<float[]> buffer;
    int32_t capacity = 0;
    int32_t size = 1;
    int32_t readPos = 0;
    int32_t writePos = 0;
};

} // namespace Dvk::Fx::Reverb
