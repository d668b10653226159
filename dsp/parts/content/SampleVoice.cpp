/*
 * Plays one sample at a variable pitch by moving a fractional cursor through its frames and
 * blending the two frames around it. start fixes the range and loads frame 0, and setPitch turns
 * semitones into the step that renderFrame adds after each output. When the cursor crosses frames,
 * wrap decides between looping and ending. A voice that holds a reference needs stop before
 * another start, because start replaces the item without releasing the earlier one.
 */
#include "dsp/parts/content/SampleVoice.h"

#include <algorithm>
#include <cstdint>
#include <cmath>

namespace Vantor::Q6Z {

bool SampleVoice::start(Sample* sample, float semitones, float rateScale) noexcept {
    if (holdsReference && sample != nullptr)
        sample->addReference();
    item = sample;
    position = -1;
    fraction = 1.0f;
    // The item stays stored on this path, so stop can still release the reference taken above.
    if (sample == nullptr || sample->data == nullptr || (sample->storedBits != 16 && sample->storedBits != 32) ||
        sample->channels <= 0) {
        ratio = increment = 0.0f;
        end = loopLength = 0;
        return false;
    }
    const int frames = std::max(sample->frames, 0);
    loopLength = sample->loopLength;
    end = loopLength != 0 ? sample->loopEnd : frames;
    // The end is clamped first because the loop length is limited by it: with 1000 frames, a loop
    // end of 1200 and a length of 1100 both become 1000, so the loop starts at frame 0.
    end = std::clamp(end, 0, frames);
    loopLength = std::clamp(loopLength, 0, end);
    inverseEnd = end != 0 ? 1.0f / static_cast<float>(end) : 1.0f;
    setPitch(semitones, rateScale);
    if (end > 0)
        loadFrame(0, currentLeft, currentRight);
    else
        currentLeft = currentRight = 0.0f;
    previousLeft = currentLeft;
    previousRight = currentRight;
    return true;
}

void SampleVoice::setPitch(float semitones, float rateScale) noexcept {
    if (item == nullptr)
        return;
    // Twelve semitones double the ratio; with a 48000 Hz sample and a rateScale of 1/48000 that
    // gives 2 frames per output at a stepScale of 1.
    ratio = std::exp2(semitones / 12.0f) * item->sampleRate * rateScale;
    // A pitch that is not a number or overflows plays nothing rather than NaN samples.
    if (!std::isfinite(ratio))
        ratio = 0.0f;
    increment = ratio * stepScale;
}

void SampleVoice::setLooping(bool on) noexcept {
    // A sample without its own loop repeats the whole range up to end.
    if (on && item != nullptr)
        loopLength = item->loopLength != 0 ? std::clamp(item->loopLength, 0, end) : end;
    else
        loopLength = 0;
}

void SampleVoice::stop() noexcept {
    if (holdsReference && item != nullptr)
        item->release();
    item = nullptr;
    ratio = 0.0f;
    increment = 0.0f;
}

bool SampleVoice::wrap() noexcept {
    if (loopLength != 0) {
        position -= loopLength;
        return true;
    }
    position = 0;
    // With fraction and increment at 0, later renderFrame calls cross no frame and keep giving
    // silence.
    increment = fraction = ratio = 0.0f;
    previousLeft = currentLeft = previousRight = currentRight = 0.0f;
    return false;
}

void SampleVoice::loadFrame(int frame, float& left, float& right) const noexcept {
    const int channels = item->channels;
    // The index is widened before multiplying so that a long multichannel sample cannot overflow
    // an int.
    const int64_t at = static_cast<int64_t>(frame) * channels;
    if (item->storedBits == 32) {
        const auto* values = reinterpret_cast<const float*>(item->data);
        left = values[at];
        right = channels == 2 ? values[at + 1] : left;
    } else {
        const auto* values = reinterpret_cast<const int16_t*>(item->data);
        left = static_cast<float>(values[at]) * (1.0f / 32768.0f);
        right = channels == 2 ? static_cast<float>(values[at + 1]) * (1.0f / 32768.0f) : left;
    }
}

void SampleVoice::skipFrames() noexcept {
    // Every frame but the last one crossed: only the last two frames reach the output. Whole
    // numbers leave the fraction exact, so the output is the same as crossing them one by one.
    const float whole = std::floor(fraction) - 1.0f;
    if (!(whole >= 1.0f) || !(whole < 1e15f))
        return;
    // At position 10 and fraction 5.25, four frames are skipped: position 14, fraction 1.25. The
    // caller's loop then makes the last step to 15 and 0.25.
    fraction -= whole;
    int64_t target = static_cast<int64_t>(position) + static_cast<int64_t>(whole);
    if (target >= end) {
        if (loopLength == 0) {
            position = end - 1; // the next step ends a play-once voice
            return;
        }
        const int64_t loopStart = end - loopLength;
        // With end 100 and loop length 40, target 205 becomes 60 + 145 % 40 = 85.
        target = loopStart + (target - loopStart) % loopLength;
    }
    position = static_cast<int>(target);
    loadFollowingFrame();
}

void SampleVoice::loadFollowingFrame() noexcept {
    int following = position + 1;
    if (following >= end)
        following = loopLength != 0 ? following - loopLength : -1;
    if (item != nullptr && following >= 0 && following < end)
        loadFrame(following, currentLeft, currentRight);
    else
        currentLeft = currentRight = 0.0f; // past the end of a play-once voice: silence
}

bool SampleVoice::renderFrame(float* left, float* right) noexcept {
    if (fraction >= 2.0f)
        skipFrames();
    while (fraction >= 1.0f) {
        fraction -= 1.0f;
        if (++position >= end && !wrap()) {
            *left = *right = 0.0f;
            return false;
        }
        previousLeft = currentLeft;
        previousRight = currentRight;
        loadFollowingFrame();
    }
    const float l = previousLeft + (currentLeft - previousLeft) * fraction;
    const bool stereo = item != nullptr && item->channels == 2;
    *left = l;
    *right = stereo ? previousRight + (currentRight - previousRight) * fraction : l;
    fraction += increment;
    return true;
}

} // namespace Vantor::Q6Z
