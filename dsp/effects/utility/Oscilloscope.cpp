/*
 * Audio and display meet in a ring of relaxed atomics. process writes it forwards, one value per
 * frame, and notes where the signal last rose through zero; fill walks backwards from that point
 * and builds the picture from the right column to the left. prepare sizes and clears the ring, and
 * until it has run process returns at once and fill hands out zeros. fill collects unscaled
 * columns in member arrays first, because the gain depends on the peak of the whole picture.
 */
#include "dsp/effects/utility/Oscilloscope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z {

Oscilloscope::Oscilloscope(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {}

Oscilloscope::~Oscilloscope() = default;

bool Oscilloscope::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    writeIndex = 0;
    const int length = std::max(0, static_cast<int>(sampleRate * 0.25f));
    // A quarter second is 12000 values at 48 kHz; an unchanged length keeps the allocation and
    // only clears it.
    if (length != ringLength || !ring) {
        ring = std::make_unique<std::atomic<float>[]>(static_cast<size_t>(length));
        ringLength = length;
    }
    for (int i = 0; i < ringLength; ++i)
        ring[static_cast<size_t>(i)].store(0.0f, std::memory_order_relaxed);
    previousSum = 0.0f;
    triggerPosition.store(0.0f, std::memory_order_relaxed);
    return true;
}

void Oscilloscope::process(float** inputs, float**, int frames, uint64_t*, int offset) noexcept {
    if (ringLength <= 0)
        return;
    const float* left = inputs[0] + offset;
    const float* right = inputs[1] + offset;
    for (int i = 0; i < frames; ++i) {
        const float d = left[i] + right[i];
        // Interpolates the crossing between two sums: previousSum -0.25 and d 0.75 give -0.25 /
        // -1.0 = 0.25, stored as writeIndex + 0.25.
        if (d > 0.0f && previousSum * d <= 0.0f)
            triggerPosition.store(previousSum / (previousSum - d) + static_cast<float>(writeIndex),
                                  std::memory_order_relaxed);
        ring[static_cast<size_t>(writeIndex)].store(previousSum + d, std::memory_order_relaxed);
        previousSum = d;
        if (++writeIndex >= ringLength)
            writeIndex = 0;
    }
}

bool Oscilloscope::setProperty(uint64_t id, const void* data, int64_t size) {
    if (id != 0 || size != static_cast<int64_t>(sizeof(Request)) || data == nullptr)
        return false;
    Request request{};
    std::memcpy(&request, data, sizeof request);
    // The working store holds 1000 columns; a larger request would run past it.
    if (request.columns > kMaxColumns)
        return false;
    if (request.columns > 0 && request.pairs != nullptr)
        fill(request.columns, request.pairs);
    return true;
}

void Oscilloscope::fill(int columns, int16_t* pairs) noexcept {
    if (ringLength <= 0) {
        std::fill(pairs, pairs + 2 * columns, int16_t{0});
        return;
    }
    // 480 columns at 48 kHz give 480 / 960 = 0.5, so two samples per column. The cap at 1 gives
    // each column at least one sample of its own.
    const float step = std::min(1.0f, static_cast<float>(columns) / (sampleRate * 0.02f));
    int index = static_cast<int>(triggerPosition.load(std::memory_order_relaxed));
    // A crossing in the last slot can round up to ringLength, which would index past the ring.
    index = std::clamp(index, 0, ringLength - 1);
    int column = columns - 1;
    float accumulated = 0.0f;
    float minimum = 10.0f, maximum = -10.0f, peak = 0.0f;
    while (column >= 0) {
        if (accumulated >= 1.0f) {
            columnMinimum[column] = minimum;
            columnMaximum[column] = maximum;
            peak = std::max({peak, maximum, -minimum});
            --column;
            accumulated -= 1.0f;
            minimum = 10.0f;
            maximum = -10.0f;
            if (column < 0)
                break;
        }
        const float x = ring[static_cast<size_t>(index)].load(std::memory_order_relaxed);
        minimum = std::min(minimum, x);
        maximum = std::max(maximum, x);
        accumulated += step;
        if (--index < 0)
            index += ringLength;
    }
    // Both formulas meet at peak 1, where 34398 / 1.05 is 32760. Below it the added 0.05 bounds
    // the boost: a peak of 0.05 reaches 17199, and silence stays 0.
    const float c = peak > 1.0f ? 32760.0f / peak : 34398.0f / (peak + 0.05f);
    const auto pack = [c](float v) noexcept {
        const float scaled = std::trunc(v * c);
        // Converting NaN to an integer is undefined and clamp would let it through.
        if (std::isnan(scaled))
            return int16_t{0};
        return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
    };
    for (int i = 0; i < columns; ++i) {
        pairs[2 * i] = pack(columnMinimum[i]);
        pairs[2 * i + 1] = pack(columnMaximum[i]);
    }
}

} // namespace Vantor::Q6Z
