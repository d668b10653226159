/*
 * Stores stereo audio in two rings that share one write index, and turns tempo or milliseconds
 * into delays that fit them. Reads go by distance behind the write index or by absolute position;
 * both bring the position into the ring before touching memory, and an empty ring reads as
 * silence. Until allocate has given the rings a length, record drops its input.
 */
#include "dsp/effects/delays/DjDelayLine.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/helpers/TempoSamples.h"
#include "dsp/effects/delays/DelayTiming.h"

namespace Vantor::Q6Z {

void DjDelayLine::allocate(float rate, float seconds) {
    const double wanted = static_cast<double>(rate) * static_cast<double>(seconds);
    // The finite check and the cap come before the cast, because converting NaN or an out-of-range
    // value to an integer is undefined.
    const int32_t length = std::isfinite(wanted) && wanted > 0.0 ? static_cast<int32_t>(std::min(wanted, 1.0e8)) : 0;
    if (length != size) {
        for (auto& line : lines)
            line.assign(static_cast<size_t>(length), 0.0f);
        size = length;
    }
    clear();
}

void DjDelayLine::clear() noexcept {
    for (auto& line : lines)
        std::fill(line.begin(), line.end(), 0.0f);
    write = 0;
}

int32_t DjDelayLine::index(int32_t delay) const noexcept {
    // Delays 0 and size both land on the write cell: with size 10 and write 3, a delay of 10 gives
    // -7, then 3, while a delay of 5 gives -2, then 8.
    const int32_t d = std::clamp(delay, 0, size);
    const int32_t i = write - d;
    return i < 0 ? i + size : i;
}

float DjDelayLine::tap(int channel, int32_t delay) const noexcept {
    if (size == 0)
        return 0.0f;
    return lines[channel & 1][static_cast<size_t>(index(delay))];
}

void DjDelayLine::readCrossfaded(int32_t current, int32_t previous, float x, float& left, float& right) const noexcept {
    left = tap(0, current) * x + tap(0, previous) * (1.0f - x);
    right = tap(1, current) * x + tap(1, previous) * (1.0f - x);
}

void DjDelayLine::readFractional(float delay, float& left, float& right) const noexcept {
    if (size < 2) {
        left = right = 0.0f;
        return;
    }
    // A NaN delay passes the clamp unchanged and reads as 0.
    const float d = std::clamp(delay, 0.0f, static_cast<float>(size - 2));
    const float held = d >= 0.0f ? d : 0.0f;
    const int32_t n = static_cast<int32_t>(held);
    const float f = held - static_cast<float>(n);
    left = tap(0, n) * (1.0f - f) + tap(0, n + 1) * f;
    right = tap(1, n) * (1.0f - f) + tap(1, n + 1) * f;
}

int32_t DjDelayLine::wrap(int64_t i) const noexcept {
    if (size <= 0)
        return 0;
    // The remainder takes the sign of i, so -3 in a ring of 10 stays -3 and needs size added to
    // become 7.
    const int64_t r = i % size;
    return static_cast<int32_t>(r < 0 ? r + size : r);
}

float DjDelayLine::at(int channel, int32_t i) const noexcept {
    if (size == 0)
        return 0.0f;
    const int32_t k = i >= 0 && i < size ? i : wrap(i);
    return lines[channel & 1][static_cast<size_t>(k)];
}

void DjDelayLine::record(float left, float right) noexcept {
    if (size == 0)
        return;
    lines[0][static_cast<size_t>(write)] = left;
    lines[1][static_cast<size_t>(write)] = right;
    write = write + 1 == size ? 0 : write + 1;
}

double DjDelayLine::samplesPerBeat(double tempo, double rate) noexcept {
    return samplesPerBeatAt(tempo, rate);
}

int32_t DjDelayLine::syncedDelay(double samplesPerBeat, float beats, int32_t length) noexcept {
    // The shared convention counts interleaved cells: two per stereo frame.
    const float frames = syncedDelayFrames(samplesPerBeat, beats, 2 * std::max(length, 0));
    return std::min(static_cast<int32_t>(frames), std::max(length, 0));
}

int32_t DjDelayLine::glideDelay(float ms, float rate, int32_t length) noexcept {
    const double samples = static_cast<double>(ms) * static_cast<double>(rate) / 1000.0;
    const double limit = static_cast<double>(std::max(length - 2, 0));
    // Written as a negation so that NaN also returns 0 instead of reaching the cast.
    if (!(samples > 0.0))
        return 0;
    return static_cast<int32_t>(std::min(samples, limit));
}

float djSpiralClip(float s) noexcept {
    const float v = s / 0.9f;
    const float a = std::fabs(v);
    float clipped = v;
    // The curve meets the limit without a step: at |v| = 2 it gives 2 - 4 × 0.25 = 1. An input of
    // 0.9 gives v = 1, then 0.75, and returns 0.675.
    if (a > 2.0f)
        clipped = v > 0.0f ? 1.0f : -1.0f;
    else if (a > 0.0f)
        clipped = v - v * a * 0.25f; // (k1|v| + k2)|v| + k3 with k1 = −0.25, k2 = 1, k3 = 0
    // Infinity has already become ±1 above, so this catches NaN, which fails both comparisons and
    // would otherwise be returned.
    if (!std::isfinite(clipped))
        clipped = 0.0f;
    return 0.9f * clipped;
}

} // namespace Vantor::Q6Z
