#include "dsp/effects/rhythm/BeatCutterVoice.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6Random.h"

namespace Vantor::Q6Z {

namespace {

// Speed fall over a voice for the scratch curves 1..6 (above 1 the playback reverses).
constexpr float kCutterScratchFall[6] = {0.4f, 1.1f, 1.52f, 1.3f, 2.8f, 1.3f};
constexpr float kCutterGainScale = 1.3333f;

} // namespace

void BeatCutterVoice::reset(int32_t framesPerMs, float sampleRate) noexcept {
    remaining = 0;
    segmentCountdown = 0;
    fade = 0.0f;
    fadeStep = framesPerMs > 0 ? 1.0f / static_cast<float>(framesPerMs) : 1.0f;
    coefficient = sampleRate > 0.0f ? 100.0f / sampleRate : 0.0f;
    stateLeft = stateRight = 0.0f;
    fraction = 0.0f;
    speed = 1.0f;
    speedIncrement = 0.0f;
    segmentMultiplier = 1.0f;
}

void BeatCutterVoice::begin(const Start& s) noexcept {
    remaining = s.length;
    startIndex = readIndex = s.index;
    float gainScale = kCutterGainScale;
    fraction = 0.0f;
    segmentMultiplier = 1.0f;
    speedIncrement = 0.0f;
    segmentCountdown = 0;
    if (s.mode == -1) {
        const float b = fastRandomBipolar();
        rateFactor = 1.0f + s.randomRate * b;
        const int32_t minimum = std::max(1, static_cast<int32_t>(s.sampleRate / 1000.0f));
        const int32_t segment = std::max(minimum, static_cast<int32_t>(rateFactor * static_cast<float>(s.rateFrames)));
        segmentCountdown = segment;
        const float b2 = fastRandomBipolar();
        const float octaves = s.sweep + (b2 - s.sweep) * s.randomSweep;
        // A voice no longer than one segment has no second segment to change the speed of; the
        // divisor stays at least one frame so that the rate never becomes infinite.
        const auto span = static_cast<float>(std::max(1, s.length - segment));
        segmentMultiplier = std::exp(0.693f * octaves * static_cast<float>(segment) / span);
        speed = 1.0f;
        const float segmentMs = static_cast<float>(segment) * 1000.0f / s.sampleRate;
        gainScale = (segmentMs * 0.006f + 0.5f) * kCutterGainScale;
    } else {
        speed = s.mode == -2 ? 0.5f : (s.mode == -3 ? 2.0f : 1.0f);
        if (s.mode >= 1 && s.mode <= 6)
            speedIncrement = -kCutterScratchFall[s.mode - 1] / static_cast<float>(std::max(1, s.length));
    }
    fade = 0.0f;
    gainLeft = (1.0f - s.pan * s.pan) * gainScale;
    gainRight = (2.0f * s.pan - s.pan * s.pan) * gainScale;
}

void BeatCutterVoice::render(const Ring& ring, float* left, float* right, int frames, int32_t rateFrames,
                             int32_t framesPerMs) noexcept {
    const float* r = ring.data;
    const int32_t n = ring.values;
    for (int k = 0; k < frames; ++k) {
        const int32_t was = remaining--;
        if (was >= 2) {
            // The fade-in stops at exactly 1: steps of 1 / framesPerMs would otherwise end a
            // little above it at some rates (a level that changed with the rate).
            if (fade < 1.0f)
                fade = std::min(1.0f, fade + fadeStep);
        } else {
            fade -= fadeStep;
            if (fade <= 0.0f) {
                fade = 0.0f;
                return;
            }
        }
        if (segmentCountdown > 0 && --segmentCountdown == 0) {
            const int32_t segment =
                std::max(framesPerMs, static_cast<int32_t>(static_cast<float>(rateFrames) * rateFactor));
            segmentCountdown = std::max(1, segment);
            const float twentyMs = 20.0f * static_cast<float>(framesPerMs);
            const float ratio = twentyMs > 0.0f ? static_cast<float>(segment) / twentyMs : 1.0f;
            const float w = ratio < 1.0f ? ratio * ratio : 1.0f;
            const int32_t i = readIndex, j = startIndex;
            const float nowRight = r[i] + (r[i + 2] - r[i]) * fraction;
            const float nowLeft = r[i + 1] + (r[i + 3] - r[i + 1]) * fraction;
            const float startRight = r[j] + (r[j + 2] - r[j]) * fraction;
            const float startLeft = r[j + 1] + (r[j + 3] - r[j + 1]) * fraction;
            // The jump back to the segment start is taken out of the high-pass output.
            stateRight -= w * (nowRight - startRight);
            stateLeft -= w * (nowLeft - startLeft);
            readIndex = startIndex;
            speed = std::min(4.0f, speed * segmentMultiplier);
        }
        const int32_t i = readIndex;
        // A tone 360 dB down rides on what is read: the high-pass states ring down after the
        // ring falls silent without passing through the denormal range.
        const float guard = denormalGuard.next();
        const float valueRight = r[i] + (r[i + 2] - r[i]) * fraction + guard;
        const float valueLeft = r[i + 1] + (r[i + 3] - r[i + 1]) * fraction + guard;
        speed += speedIncrement;
        fraction -= speed;
        while (fraction < 0.0f) {
            fraction += 1.0f;
            readIndex -= 2;
            if (readIndex < 0)
                readIndex += n;
        }
        while (fraction > 1.0f) {
            fraction -= 1.0f;
            readIndex += 2;
            if (readIndex >= n)
                readIndex -= n;
        }
        stateRight += (valueRight - stateRight) * coefficient;
        stateLeft += (valueLeft - stateLeft) * coefficient;
        left[k] += (valueLeft - stateLeft) * fade * gainLeft;
        right[k] += (valueRight - stateRight) * fade * gainRight;
    }
}

} // namespace Vantor::Q6Z
