/*
 * Implements the delay as a ring in which the read position trails the write position by a fixed
 * number of slots. Changing the delay, the rate or the contents ends by placing the read position
 * again.
 */
#include "engine/modules/effects/reverb/ReverbDelayLine.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Dvk::Fx::Reverb {

namespace {

// Slots for `ms` at `rate`: the longest delay in whole samples plus the slot it reads.
int32_t slotsFor(float ms, float rate) noexcept {
    const float samples = std::ceil(ms * rate * 0.001f);
    // The clamp keeps the conversion within int32_t. At 44100 Hz, 1 ms is 44.1 samples, giving 45
    // + 1 = 46 slots.
    return static_cast<int32_t>(std::clamp(samples, 0.0f, 1.0e8f)) + 1;
}

} // namespace

DelayLine::DelayLine(float maxDelayMs, float rate) : rate(rate), maxDelayMs(maxDelayMs) {
    size = slotsFor(maxDelayMs, rate);
    capacity = size;
    buffer = std::make_unique<float[]>(static_cast<size_t>(capacity));
    placeReadPosition();
}

int32_t DelayLine::delaySamples() const noexcept {
    // Fractions are dropped, so 1 ms at 44100 Hz reads 44 samples back.
    const float samples = std::trunc(delayMs * rate * 0.001f);
    return static_cast<int32_t>(std::clamp(samples, 0.0f, static_cast<float>(size - 1)));
}

void DelayLine::placeReadPosition() noexcept {
    // Adding `size` avoids a negative remainder: with size 46, write position 10 and delay 44, the
    // read position is 12.
    readPos = (writePos + size - delaySamples()) % size;
}

void DelayLine::setDelay(float ms) noexcept {
    // The stored samples stay, so the output jumps to another point of the existing history.
    delayMs = ms;
    placeReadPosition();
}

void DelayLine::setSampleRate(float newRate) noexcept {
    rate = newRate;
    const int32_t wanted = slotsFor(maxDelayMs, newRate);
    if (wanted > capacity) {
        // A throwing new would end the program in this noexcept function. The fresh array is
        // uninitialised until clear() below zeroes it.
        if (float* grown = new (std::nothrow) float[static_cast<size_t>(wanted)]) {
            buffer.reset(grown);
            capacity = wanted;
        }
    }
    size = std::min(wanted, capacity);
    writePos = 0;
    clear();
}

void DelayLine::clear() noexcept {
    std::fill_n(buffer.get(), capacity, 0.0f);
    writePos = 0;
    placeReadPosition();
}

} // namespace Dvk::Fx::Reverb
