#pragma once
// Vantor::Q6Z meter properties of the library effects: a level meter holds the largest level
// since its last read and reports it as max(20·log10 p, −100)·0.01 + 1 (0 at −100 dB, 1 at full
// scale), halving the held level at each read; a reduction meter holds a gain and reports
// 20·log10(min(r, 1))/100 clamped to −1..1, moving the held gain halfway back to 1 at each read.
//
// Threading: the audio thread raises or sets the held value (once a block is enough); a display
// thread reads, which decays it. Both sides use relaxed atomics: a reading may miss the block
// being written, and a decay may lose a raise that came in between, which costs one meter frame.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "dsp/core/base/Q6MeterMath.h"

namespace Vantor::Q6Z {

class LevelMeter {
public:
    void raise(float level) noexcept {
        if (level > held.load(std::memory_order_relaxed))
            held.store(level, std::memory_order_relaxed);
    }
    // For a level that is replaced rather than held (an RMS value).
    void set(float level) noexcept { held.store(level, std::memory_order_relaxed); }
    void clear() noexcept { held.store(0.0f, std::memory_order_relaxed); }
    // The reading of the held level; halves it.
    float read() noexcept {
        const float p = held.load(std::memory_order_relaxed);
        held.store(p * 0.5f, std::memory_order_relaxed);
        return meterReading(p);
    }
    float level() const noexcept { return held.load(std::memory_order_relaxed); }

private:
    std::atomic<float> held{0.0f};
};

class ReductionMeter {
public:
    void set(float gain) noexcept { held.store(gain, std::memory_order_relaxed); }
    // The reading of the held gain; moves it halfway towards 1.
    float read() noexcept {
        const float r = held.load(std::memory_order_relaxed);
        held.store((r - 1.0f) * 0.5f + 1.0f, std::memory_order_relaxed);
        return std::clamp(20.0f * std::log10(std::min(r, 1.0f)) / 100.0f, -1.0f, 1.0f);
    }
    float gain() const noexcept { return held.load(std::memory_order_relaxed); }

private:
    std::atomic<float> held{1.0f};
};

// A level meter an effect answers under a four-character property id.
struct MeterProperty {
    uint32_t id;
    LevelMeter* meter;
};

// The answer to `getProperty` for a level-meter id: reads (and so decays) the meter named by
// `id` into `value` and answers its address with size 4; null and size 0 for any other id.
inline const void* answerMeterProperty(uint64_t id, int64_t& size, float& value,
                                       std::initializer_list<MeterProperty> meters) noexcept {
    for (const MeterProperty& entry : meters)
        if (id == entry.id) {
            value = entry.meter->read();
            size = 4;
            return &value;
        }
    size = 0;
    return nullptr;
}

} // namespace Vantor::Q6Z
