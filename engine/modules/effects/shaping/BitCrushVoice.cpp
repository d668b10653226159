/*
 * Renders the crusher for one voice. Parameter changes store the level count and drive with their
 * inverses, and render combines them with a dry/wet mix that moves on once per frame. The direct
 * path works sample by sample, while the oversampled one works in chunks through one chain per
 * channel. The two chains and the dry delay carry history from block to block, so they are reset
 * together and must advance by the same frames.
 */
#include "engine/modules/effects/shaping/BitCrushVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/model/Dezipper.h"
#include "engine/modules/effects/shaping/ShapingHelpers.h"

namespace Dvk::Fx {

namespace {

// 1 / x, or 0 where that is not a finite number (a drive or level of 0 or below the float range).
float bitCrushInverse(float x) noexcept {
    // Falling back to 0 makes the wet signal silent where infinity would otherwise spread through
    // the products in render.
    const float inverse = 1.0f / x;
    return std::isfinite(inverse) ? inverse : 0.0f;
}

} // namespace

BitCrushEffect::Voice::Voice(BitCrushEffect* owner) : VoiceWithDryWetDezipper(owner), crusher(*owner) {
    oversamplerLeft.reset();
    oversamplerRight.reset();
    dryDelay.reset();
}

void BitCrushEffect::Voice::handleParameterChange(int32_t index, float value) noexcept {
    VoiceWithDryWetDezipper::handleParameterChange(index, value);
    if (index == kBits) {
        // The bit count need not be whole: 4.9 bits give about 29.9 levels. Storing the inverse
        // here spares the sample loops a division.
        levels = std::exp2(crusher.bitsFor(value));
        inverseLevels = bitCrushInverse(levels);
    } else if (index == kGain) {
        gain = crusher.gainFor(value);
        inverseGain = bitCrushInverse(gain);
    }
}

void BitCrushEffect::Voice::updateVoice() noexcept {
    VoiceWithDryWetDezipper::updateVoice();
    // Resetting only some of these would leave old samples in one path, and the delayed dry signal
    // would no longer match the wet one.
    oversamplerLeft.reset();
    oversamplerRight.reset();
    dryDelay.reset();
    dryWetCoefficient = Dezipper::coefficientFor(
        crusher.getCrushSettings().dryWetDezipperTime.load(std::memory_order_relaxed), crusher.getSampleRate());
}

bool BitCrushEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    // Read once, so a whole block takes the same path.
    const bool oversample = crusher.getCrushSettings().oversample.load(std::memory_order_relaxed);
    const float l = levels;
    const float il = inverseLevels;
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    if (oversample) {
        renderOversampled(inL, inR, outL, outR, frames);
    } else {
        for (int32_t i = 0; i < frames; ++i) {
            // Both inputs are read before either output is written, so the frame comes out right
            // even when the buffers are shared.
            const float xL = inL[i];
            const float xR = inR[i];
            // One step per frame, used for both channels; a step per channel would make the mix
            // move twice as fast.
            const float m = stepDryWet(*this);
            const float wetL = crush(xL * gain, l, il) * inverseGain;
            const float wetR = crush(xR * gain, l, il) * inverseGain;
            // At m = 0 this returns the input unchanged.
            outL[i] = (wetL - xL) * m + xL;
            outR[i] = (wetR - xR) * m + xR;
        }
    }
    settleDryWet(*this);
    return true;
}

void BitCrushEffect::Voice::renderOversampled(const float* inL, const float* inR, float* outL, float* outR,
                                              int32_t frames) noexcept {
    constexpr int32_t kChunk = Oversampler::kMaxFrames;
    const float l = levels;
    const float il = inverseLevels;
    Oversampler::Scratch scratch;
    float m[kChunk], uL[kChunk], uR[kChunk], yL[kChunk], yR[kChunk];
    // One channel's chunk of driven samples: up, crushed sub-sample by sub-sample, down.
    const auto shape = [&scratch, l, il](Oversampler::State& state, const float* u, float* y, int32_t n) noexcept {
        // The eight sub-samples per frame are crushed in place in scratch, where down picks them
        // up. The scratch serves both channels, so one channel's up and down must finish before
        // the other's begin.
        float* sub = Oversampler::up(state, scratch, u, n);
        for (int32_t j = 0; j < (n << 3); ++j)
            sub[j] = crush(sub[j], l, il);
        Oversampler::down(state, scratch, y, n);
    };
    for (int32_t start = 0; start < frames; start += kChunk) {
        // The last chunk may be shorter: 150 frames run as 64, 64 and 22.
        const int32_t n = std::min(kChunk, frames - start);
        // Copied before shape moves the left chain on, since the right chain has to be compared
        // with the state the left one started from.
        const Oversampler::State leftBefore = oversamplerLeft;
        for (int32_t i = 0; i < n; ++i) {
            m[i] = stepDryWet(*this);
            uL[i] = inL[start + i] * gain;
            uR[i] = inR[start + i] * gain;
        }
        shape(oversamplerLeft, uL, yL, n);
        // Channels fed alike from the same chain state (bits compared) compute the same values.
        const bool same = std::memcmp(&oversamplerRight, &leftBefore, sizeof leftBefore) == 0 &&
                          std::memcmp(uL, uR, sizeof(float) * static_cast<size_t>(n)) == 0;
        if (same) {
            // The state is copied along with the samples; otherwise the right chain would fall
            // behind and the next chunk would start from the wrong history.
            oversamplerRight = oversamplerLeft;
            std::memcpy(yR, yL, sizeof(float) * static_cast<size_t>(n));
        } else {
            shape(oversamplerRight, uR, yR, n);
        }
        // Mixing the late wet signal with an undelayed input would cancel some frequencies at
        // settings between dry and wet, hence the dry delay.
        for (int32_t i = 0; i < n; ++i) {
            const Halvern::Dsp::StereoFloat dry =
                dryDelay.process(Halvern::Dsp::stereoFloat(inL[start + i], inR[start + i]));
            const float xL = dry[0];
            const float xR = dry[1];
            outL[start + i] = (yL[i] - xL) * m[i] + xL;
            outR[start + i] = (yR[i] - xR) * m[i] + xR;
        }
    }
}

} // namespace Dvk::Fx
