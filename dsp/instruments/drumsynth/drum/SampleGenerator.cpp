/*
 * Turns a stereo recording into one voice's output, a frame per call. start copies the settings,
 * derives the gains and steps, and rewinds the reader; it must run before process, which relies on
 * all of these. Each process call reads an interpolated frame, applies fade and envelope, filters
 * it along the path chosen by the clip mode, and scales it by the gain and the gliding spike.
 */
#include "dsp/instruments/drumsynth/drum/SampleGenerator.h"

#include <cstring>

#include "dsp/instruments/drumsynth/drum/LoopSampleReader.h"

namespace Vantor::Q6Z::Drum {

void StereoSampleReader::read(float& left, float& right) noexcept {
    if (ended) {
        left = right = tail;
        tail = -tail;
        return;
    }
    const auto i = static_cast<int32_t>(position);
    const float f = position - static_cast<float>(i);
    // The partner of the last frame is frame 0, which joins the ends of a loop without reading
    // past the data.
    const int32_t j = i + 1 < frames ? i + 1 : 0;
    const float l = (static_cast<float>(data[2 * i]) * (1.0f - f) + static_cast<float>(data[2 * j]) * f) / 32768.0f;
    const float r =
        (static_cast<float>(data[2 * i + 1]) * (1.0f - f) + static_cast<float>(data[2 * j + 1]) * f) / 32768.0f;
    // Near-zero width gives the left channel to both sides, not the mean of the two. Above that,
    // width scales the difference: l 0.5, r 0.1 and width 0.5 give 0.4 and 0.2.
    if (width < 0.01f) {
        left = right = l;
    } else {
        const float sum = l + r;
        const float difference = width * (l - r);
        left = (sum + difference) * 0.5f;
        right = (sum - difference) * 0.5f;
    }
    position += step;
    // The negated test also catches a NaN position, which would pass a plain out-of-range
    // comparison unnoticed.
    if (!(position >= 0.0f && position < loopEnd)) {
        if (loops)
            position = wrapFramePosition(position, static_cast<int32_t>(loopEnd));
        else
            ended = true;
    }
}

float drumSoftClip(float x, float knee) noexcept {
    if (knee == 0.0f)
        return 0.0f;
    const float u = 2.5f * x - knee;
    const float ratio = u / knee;
    const float s = 1.0f + ratio * ratio;
    uint32_t bits = 0;
    std::memcpy(&bits, &s, sizeof bits);
    // Since s is at least 1, the estimate's input is a positive normal float. At x = 0.4 × knee, u
    // is 0 and the result is exactly the knee.
    bits = 0x5F3759DFu - (bits >> 1);
    float estimate = 0.0f;
    std::memcpy(&estimate, &bits, sizeof estimate);
    estimate *= 1.5f - 0.5f * s * estimate * estimate;
    return u * estimate + knee;
}

void SampleGenerator::start(const int16_t* data, int32_t frames, bool loops, const SampleBlock& newBlock,
                            float newInvRate) noexcept {
    invRate = newInvRate;
    block = newBlock;
    const bool mono = block.width < 0.01f;
    for (DrumLadderFilter& f : filters) {
        f.init(1.0f / invRate, block.filterCutoff, block.filterResonance, 1.0f, 0.0f, 1.0f, 5, mono);
        f.updateCoefficients();
    }
    spike = block.spikeStart;
    fade = 0.0f;
    // 10 ms at 44100 Hz gives a step of 1/441. Without a fade the step is 1, and since process
    // adds it before use, the first sample already has full level.
    fadeStep = block.fadeInMs != 0.0f ? invRate / (block.fadeInMs * 0.001f) : 1.0f;
    gain = block.level * block.levelTweak * block.spikeNormaliser;

    reader.data = data;
    // Missing data counts as 0 frames, which sets ended below, so read never touches the null
    // pointer.
    reader.frames = data != nullptr ? frames : 0;
    reader.loops = loops;
    reader.loopEnd = static_cast<float>(loops ? reader.frames : reader.frames - 1);
    reader.position = 0.0f;
    reader.tune = block.tune;
    // At 48000 Hz with tune 1 the step is about 0.919 frames per sample, which keeps the recorded
    // pitch.
    reader.step = invRate / 2.2675737e-05f * block.tune; // recorded at 44100 Hz
    reader.width = block.width;
    reader.ended = reader.frames < 2; // nothing to interpolate: the silent tail
    reader.tail = 1e-8f;

    filterOn = block.filterCutoff > 0.0f;
    // These sections are designed for mode 2 alone, and process tests the same field, so the mode
    // must not change to 2 without a new start.
    if (block.clipMode == 2) {
        onePoleOn = block.clipLowpassMode != 2;
        const float lowpassHz = 10000.0f * block.clipLowpass + 5000.0f;
        const float lowpassQ = 10.0f * block.clipLowpassResonance + 0.5f;
        const float highpassHz = 10000.0f * block.filterFrequency;
        const float highpassQ = 10.0f * block.filterResonance + 0.5f;
        lowpassL.design(lowpassHz, 1.0f, lowpassQ, invRate, 1);
        lowpassR.design(lowpassHz, 1.0f, lowpassQ, invRate, 1);
        highpassL.design(highpassHz, 1.0f, highpassQ, invRate, 2);
        highpassR.design(highpassHz, 1.0f, highpassQ, invRate, 2);
        onePoleL.design(highpassHz, 1.0f, 1.0f, invRate, 3);
        onePoleR.design(highpassHz, 1.0f, 1.0f, invRate, 3);
    }
}

void SampleGenerator::process(float& left, float& right, bool& fadeDone, float amplitude) noexcept {
    reader.read(left, right);
    fade += fadeStep;
    if (fade > 1.0f) {
        fade = 1.0f;
        fadeStep = 0.0f;
    }
    // In the clip path this factor comes after the clipper, so fade and envelope do not alter the
    // amount of distortion, and they also scale down the clipper's nonzero output at silence.
    const float e = fade * amplitude;
    if (block.clipMode == 2) {
        left = highpassL.process(lowpassL.process(drumSoftClip(left, block.clipKnee) * e));
        right = highpassR.process(lowpassR.process(drumSoftClip(right, block.clipKnee) * e));
        if (onePoleOn) {
            left = onePoleL.process(left);
            right = onePoleR.process(right);
        }
    } else {
        left *= e;
        right *= e;
        if (filterOn) {
            filters[0].process(left, right, true);
            filters[1].process(left, right, true);
        }
    }
    left *= gain * spike;
    right *= gain * spike;
    fadeDone = fade == 1.0f;
    // Updated after use, so the first sample gets spikeStart in full. From 32 with a coefficient
    // of 0.01 the next value is 31.69; a coefficient of 0 holds the start value.
    spike += (1.0f - spike) * block.spikeDecay;
}

} // namespace Vantor::Q6Z::Drum
