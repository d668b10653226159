/*
 * Records the input into two rings of equal length and, while engaged, plays them back with a
 * slower or faster read position. The write index moves one slot per sample in both modes; the
 * read position is pinned to it while disengaged and moves by the playback rate while engaged.
 * Both carry over from one block to the next, and resizing or resetting returns them to slot 0.
 */
#include "engine/modules/effects/time/SlowdownVoice.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Dvk::Fx {

SlowdownEffect::Voice::Voice(SlowdownEffect* owner) : DvkVoice(owner), slowdown(*owner) {
    fitRings();
}

void SlowdownEffect::Voice::fitRings() noexcept {
    const uint64_t n = slowdown.ringLength(slowdown.getSampleRate());
    try {
        left.resize(static_cast<size_t>(n), 0.0f);
        right.resize(static_cast<size_t>(n), 0.0f);
    } catch (const std::bad_alloc&) {
        // Keeps what both rings could hold (the voice passes its input through when that is
        // nothing).
        const size_t kept = std::min(left.size(), right.size());
        // render uses the left ring's size for both, so the lengths must match: if left grew and
        // right did not, left is cut back. Shrinking allocates nothing, so it cannot fail here.
        left.resize(kept);
        right.resize(kept);
    }
    // An old index could lie beyond the end of a shorter ring.
    writeIndex = 0;
    readPosition = 0.0f;
}

void SlowdownEffect::Voice::applyAllParameters() noexcept {
    fitRings();
    DvkVoice::applyAllParameters();
}

void SlowdownEffect::Voice::updateVoice() noexcept {
    writeIndex = 0;
    readPosition = 0.0f;
}

bool SlowdownEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    const int32_t count = getNumModulationValues();
    // Read once per block, so engaging and releasing take effect at block edges.
    const bool engaged = count > kEngaged && getModulationValue(kEngaged) > 0.5f;
    const float d = count > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f;
    const uint64_t n = left.size();
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    // Also guards the code below, where n - 1 would wrap around and slot w would not exist.
    if (n == 0) {
        for (int32_t k = 0; k < frames; ++k) {
            outL[k] = inL[k];
            outR[k] = inR[k];
        }
        return true;
    }
    uint64_t w = writeIndex;
    if (!engaged) {
        for (int32_t k = 0; k < frames; ++k) {
            const float xL = inL[k];
            const float xR = inR[k];
            left[w] = xL;
            right[w] = xR;
            if (++w == n)
                w = 0;
            outL[k] = xL;
            outR[k] = xR;
        }
        writeIndex = w;
        readPosition = static_cast<float>(w);
        return true;
    }
    if (frames <= 0)
        return true;
    const float r = slowdown.playbackRate(count > kSpeed ? getModulationValue(kSpeed) : 0.0f);
    const auto length = static_cast<float>(n);
    float position = readPosition;
    for (int32_t k = 0; k < frames; ++k) {
        const float xL = inL[k];
        const float xR = inR[k];
        left[w] = xL;
        right[w] = xR;
        // For a ring too long for a float to count exactly, the length may round up past n; the
        // limit keeps the index inside.
        const uint64_t i = std::min(static_cast<uint64_t>(position), n - 1);
        const float f = position - static_cast<float>(i);
        // The last slot's neighbour is slot 0: with n = 5 and position 4.25, the result is three
        // quarters of slot 4 and one quarter of slot 0.
        const uint64_t j = i + 1 == n ? 0 : i + 1;
        const float playedL = left[i] + (left[j] - left[i]) * f;
        const float playedR = right[i] + (right[j] - right[i]) * f;
        position += r;
        if (position >= length) {
            position -= length;
            // Only a rate of a ring length or more (a one-frame ring) needs more than one step.
            if (position >= length)
                position = std::fmod(position, length);
        }
        // Advanced after the read, so a position equal to the write index hears the current
        // sample.
        if (++w == n)
            w = 0;
        outL[k] = xL + (playedL - xL) * d;
        outR[k] = xR + (playedR - xR) * d;
    }
    readPosition = position;
    writeIndex = w;
    return true;
}

} // namespace Dvk::Fx
