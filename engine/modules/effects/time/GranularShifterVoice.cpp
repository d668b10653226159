/*
 * Plays the input back at double speed from a circular delay, using heads that fade near the write
 * position. Fitting the buffer and changing the delay size both end in restartHeads, which places
 * the write position and heads inside the current delay. Rendering relies on this: positions stay
 * below the delay length, and the delay length stays below the buffer's frame count.
 */
#include "engine/modules/effects/time/GranularShifterVoice.h"

#include <algorithm>
#include <new>

namespace Dvk::Fx {

namespace {

// One head's two frames and gain; the head moves on by two frames.
struct HeadRead {
    // A reference, so add moves the voice's own head.
    uint64_t& head;
    const float* buffer;
    uint64_t d;
    uint64_t writePos;
    int32_t fade;

    void add(float& left, float& right) const noexcept {
        const float* a = buffer + 2 * head;
        head = head + 1 < d ? head + 1 : 0;
        const float* b = buffer + 2 * head;
        head = head + 1 < d ? head + 1 : 0;
        // The unsigned difference wraps and is read back as a signed one, so a head behind the
        // write position gives a negative distance.
        auto distance = static_cast<int32_t>(static_cast<uint32_t>(head - writePos));
        distance = distance < 0 ? -distance : distance;
        const auto delay = static_cast<int32_t>(d);
        // Takes the shorter way round the circle. With d = 100, the write position at 10 and the
        // head at 95, 85 becomes 15; a fade of 20 then gives a gain of 0.75.
        if (distance >= delay / 2)
            distance = delay - distance;
        // A fade of 0 never reaches the division, because no distance is below 0.
        const float gain = distance < fade ? static_cast<float>(distance) / static_cast<float>(fade) : 1.0f;
        left += gain * (a[0] + b[0]);
        right += gain * (a[1] + b[1]);
    }
};

uint64_t advanced(uint64_t position, uint64_t d) noexcept {
    return position + 1 < d ? position + 1 : 0;
}

} // namespace

GranularShifterEffect::Voice::Voice(GranularShifterEffect* owner) : DvkVoice(owner) {
    fitBuffer();
}

void GranularShifterEffect::Voice::fitBuffer() noexcept {
    // One second of frames; at least two, so that D (at most the frames less one) is never 0.
    const float rate = getModule().getSampleRate();
    const auto frames = std::max<uint64_t>(rate > 0.0f ? static_cast<uint64_t>(rate) : 0, 2);
    if (buffer.size() == 2 * frames)
        return;
    try {
        buffer.resize(static_cast<size_t>(2 * frames), 0.0f);
    } catch (const std::bad_alloc&) {
        // A failed resize leaves the old contents intact, so an old buffer of at least two frames
        // stays in use.
        if (buffer.size() < 4)
            return;  // no room at all: the voice keeps passing its input (see render)
    }
    // The delay must fit the buffer before the heads are placed by it.
    delayFrames = std::clamp(delayFrames, 1, static_cast<int32_t>(buffer.size() / 2 - 1));
    restartHeads();
}

void GranularShifterEffect::Voice::restartHeads() noexcept {
    // Needs a delay of at least 1, or d - 1 would wrap. A delay of 100 gives write position 99 and
    // heads 0, 25, 50 and 75.
    const auto d = static_cast<uint64_t>(delayFrames);
    writePos = d - 1;
    heads = {0, d / 4, d / 2, 3 * d / 4};
}

void GranularShifterEffect::Voice::applyAllParameters() noexcept {
    // Must come first: the delay size is limited by the buffer length when the base applies it
    // again.
    fitBuffer();
    DvkVoice::applyAllParameters();
}

void GranularShifterEffect::Voice::updateVoice() noexcept {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
}

void GranularShifterEffect::Voice::handleParameterChange(int32_t index, float value) noexcept {
    if (index == kFadeRange) {
        fadeShare = fadeShareOf(value);
    } else if (index == kDelaySize) {
        const float frames = delaySeconds(value) * getModule().getSampleRate();
        const auto limit = static_cast<int32_t>(buffer.size() / 2) - 1;
        const int32_t wanted = frames >= 1.0f ? static_cast<int32_t>(std::min(frames, 2147483647.0f)) : 1;
        // At 48000 Hz a full "Delay Size" asks for about 48000 frames and gets 47999. The outer
        // max keeps the delay at 1 even with an empty buffer, where limit is -1.
        delayFrames = std::max(1, std::min(wanted, limit));
        restartHeads();
    }
}

bool GranularShifterEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    const int32_t count = getNumModulationValues();
    // With too few modulation values the mix falls back to dry and the heads to two.
    const float a = count >= 4 ? getModulationValue(kDryWetParameter) : 0.0f;
    const bool four = count >= 8 && getModulationValue(kFourTaps) > 0.5f;
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    if (buffer.size() < 4) {
        for (int32_t k = 0; k < frames; ++k) {
            outL[k] = inL[k];
            outR[k] = inR[k];
        }
        return true;
    }
    const auto d = static_cast<uint64_t>(delayFrames);
    const auto fade = static_cast<int32_t>(static_cast<float>(delayFrames) * fadeShare);
    float* data = buffer.data();
    for (int32_t k = 0; k < frames; ++k) {
        const float xL = inL[k];
        const float xR = inR[k];
        data[2 * writePos] = xL;
        data[2 * writePos + 1] = xR;
        writePos = advanced(writePos, d);
        float wetL = 0.0f;
        float wetR = 0.0f;
        if (four) {
            for (uint64_t& head : heads)
                HeadRead{head, data, d, writePos, fade}.add(wetL, wetR);
            wetL *= 0.25f;
            wetR *= 0.25f;
        } else {
            // The silent heads keep their spacing, so switching to four taps needs no restart.
            heads[1] = advanced(advanced(heads[1], d), d);
            heads[3] = advanced(advanced(heads[3], d), d);
            HeadRead{heads[0], data, d, writePos, fade}.add(wetL, wetR);
            HeadRead{heads[2], data, d, writePos, fade}.add(wetL, wetR);
            // Half of two heads matches a quarter of four, so both modes have the same scale.
            wetL *= 0.5f;
            wetR *= 0.5f;
        }
        // The input was copied to xL and xR first, so the outputs may be the same arrays as the
        // inputs.
        outL[k] = (wetL - xL) * a + xL;
        outR[k] = (wetR - xR) * a + xR;
    }
    return true;
}

} // namespace Dvk::Fx
