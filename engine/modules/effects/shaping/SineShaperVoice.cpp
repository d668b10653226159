/*
 * Renders the sine shaper for one voice, either sample by sample or through an eight-times
 * oversampled chain worked in chunks. Both paths step the dry/wet and scale smoothers once per
 * frame in the same order, and render settles them after the block whichever path ran. Parameter
 * changes only move targets, while a settings change or a reset makes the smoothers jump. The
 * oversampler states and the dry delay carry over from chunk to chunk and block to block.
 */
#include "engine/modules/effects/shaping/SineShaperVoice.h"

#include <algorithm>
#include <cstring>

#include "engine/modules/effects/shaping/ShapingHelpers.h"
#include "engine/modules/effects/shaping/SineCurve.h"

namespace Dvk::Fx {

SineShaperEffect::Voice::Voice(SineShaperEffect* owner) : VoiceWithDryWetDezipper(owner), shaper(*owner) {
    oversamplerLeft.reset();
    oversamplerRight.reset();
    dryDelay.reset();
}

void SineShaperEffect::Voice::handleParameterChange(int32_t index, float value) noexcept {
    VoiceWithDryWetDezipper::handleParameterChange(index, value);
    // Only Scale needs a target here; render reads Offset itself at the start of each block.
    if (index == kScale)
        scale.setTarget(value);
}

void SineShaperEffect::Voice::onSettingsChanged() noexcept {
    const float rate = shaper.getSampleRate();
    scale.coefficient = Dezipper::coefficientFor(shaper.getScaleDezipperTime(), rate);
    scale.jump();
    dryWetCoefficient = Dezipper::coefficientFor(shaper.getDryWetDezipperTime(), rate);
    // With current and target equal, the settled flag lets stepDryWet return the target without a
    // step.
    dryWet = dryWetTarget = dryWetParameter();
    dryWetSettled = true;
}

void SineShaperEffect::Voice::updateVoice() noexcept {
    VoiceWithDryWetDezipper::updateVoice();
    oversamplerLeft.reset();
    oversamplerRight.reset();
    dryDelay.reset();
    // Reloads the smoothing coefficients and ends any glide, so the voice starts at its current
    // parameter values.
    onSettingsChanged();
}

bool SineShaperEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    // Offset counts as 0 when the voice has too few modulation values to hold index 6.
    const float offsetValue = getNumModulationValues() > kOffset ? getModulationValue(kOffset) : 0.0f;
    const auto a = static_cast<float>(static_cast<double>(offsetValue) * 3.141592653589793);
    // The curve's value at zero input; taking it off keeps the shifted curve from adding a
    // constant to silence.
    const float b = sineShaperCurve(a);
    const float gc = shaper.getCompensationGain();
    const bool oversample = shaper.isOversampling();
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    if (oversample) {
        renderOversampled(inL, inR, outL, outR, frames, a, b, gc);
    } else {
        for (int32_t i = 0; i < frames; ++i) {
            // Both inputs are read before either output is written, so a channel may be rendered
            // in place.
            const float xL = inL[i];
            const float xR = inR[i];
            const float w = stepDryWet(*this);
            const float s = scale.settled ? scale.target : scale.next();
            // With Scale 0.5 and maxFrequency 15, k is 8.5; a gc of 0.5 would make c 0.75.
            const float k = s * shaper.getMaxFrequency() + 1.0f;
            const float c = (gc - 1.0f) * s + 1.0f;
            const float wetL = (sineShaperCurve(xL * k + a) - b) * c;
            const float wetR = (sineShaperCurve(xR * k + a) - b) * c;
            outL[i] = xL + w * (wetL - xL);
            outR[i] = xR + w * (wetR - xR);
        }
    }
    // Runs after the last frame because it may snap the value to its target, which within a block
    // would cut the glide short.
    settleDryWet(*this);
    scale.endBlock();
    return true;
}

void SineShaperEffect::Voice::renderOversampled(const float* inL, const float* inR, float* outL, float* outR,
                                                int32_t frames, float a, float b, float gc) noexcept {
    // The chunk length bounds the arrays below, so a block of any length needs no allocation.
    constexpr int32_t kChunk = SineShaperOversampler::kMaxFrames;
    SineShaperOversampler::Scratch scratch;
    float w[kChunk], c[kChunk], uL[kChunk], uR[kChunk], fL[kChunk], fR[kChunk];
    // One channel's chunk: the stage inputs up, the curve on every sub-sample, down again.
    const auto shape = [&scratch](SineShaperOversampler::State& state, const float* u, float* f, int32_t n) noexcept {
        // The returned buffer holds eight sub-samples per frame, n << 3 in all; they are shaped in
        // place before the way down.
        float* sub = SineShaperOversampler::up(state, scratch, u, n);
        for (int32_t j = 0; j < (n << 3); ++j)
            sub[j] = sineShaperCurve(sub[j]);
        SineShaperOversampler::down(state, scratch, f, n);
    };
    for (int32_t start = 0; start < frames; start += kChunk) {
        const int32_t n = std::min(kChunk, frames - start);
        // Taken before the left channel runs, since shape advances that state and the right one
        // must be compared with where the left one started.
        const SineShaperOversampler::State leftBefore = oversamplerLeft;
        // The smoothers and the per-frame factors, frame by frame as before.
        for (int32_t i = 0; i < n; ++i) {
            // The factors are stored per frame because the mix happens in a later loop, once the
            // whole chunk has been through the chain.
            w[i] = stepDryWet(*this);
            const float s = scale.settled ? scale.target : scale.next();
            const float k = s * shaper.getMaxFrequency() + 1.0f;
            c[i] = (gc - 1.0f) * s + 1.0f;
            uL[i] = inL[start + i] * k + a;
            uR[i] = inR[start + i] * k + a;
        }
        shape(oversamplerLeft, uL, fL, n);
        // Channels fed alike from the same chain state (bits compared) compute the same values.
        const bool same = std::memcmp(&oversamplerRight, &leftBefore, sizeof leftBefore) == 0 &&
                          std::memcmp(uL, uR, sizeof(float) * static_cast<size_t>(n)) == 0;
        if (same) {
            // The state is copied along with the samples, so the right channel continues as if it
            // had been computed and the next chunk can match again.
            oversamplerRight = oversamplerLeft;
            std::memcpy(fR, fL, sizeof(float) * static_cast<size_t>(n));
        } else {
            shape(oversamplerRight, uR, fR, n);
        }
        // The dry delay takes every frame once and in order, also when the right channel was
        // copied, or the dry signal would lose its alignment with the wet one.
        for (int32_t i = 0; i < n; ++i) {
            const Halvern::Dsp::StereoFloat dry =
                dryDelay.process(Halvern::Dsp::stereoFloat(inL[start + i], inR[start + i]));
            const float xL = dry[0];
            const float xR = dry[1];
            const float wetL = fL[i] * c[i] - b;
            const float wetR = fR[i] * c[i] - b;
            outL[start + i] = xL + w[i] * (wetL - xL);
            outR[start + i] = xR + w[i] * (wetR - xR);
        }
    }
}

} // namespace Dvk::Fx
