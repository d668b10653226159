/*
 * Runs the sample-and-hold on stereo blocks, either frame by frame through step() or, with
 * oversampling, in chunks on eight sub-samples per frame. Both paths carry on from the same
 * members (phase, held and previous), so the hold continues across blocks and chunks. The lambda
 * in renderOversampled repeats the arithmetic of step() for one channel, so a change to one must
 * be made in the other.
 */
#include "engine/modules/effects/shaping/DecimatorVoice.h"

#include <algorithm>
#include <cstring>

namespace Dvk::Fx {

using Halvern::Dsp::StereoFloat;

DecimatorEffect::Voice::Voice(DecimatorEffect* owner) : DvkVoice(owner), decimator(*owner) {
    oversamplerLeft.reset();
    oversamplerRight.reset();
    dryDelay.reset();
}

void DecimatorEffect::Voice::handleParameterChange(int32_t index, float value) noexcept {
    // The voice keeps the computed factor, so a new maximum in the settings has no effect here
    // until "Amount" arrives again.
    if (index == kAmount)
        factor = decimator.getDownsamplingAmount(value);
}

void DecimatorEffect::Voice::updateVoice() noexcept {
    // From phase 0 the first step reaches 1 and captures its input unmixed. The factor is not
    // touched and keeps its last value.
    phase = 0.0f;
    held = StereoFloat(0.0f);
    previous = StereoFloat(0.0f);
    oversamplerLeft.reset();
    oversamplerRight.reset();
    dryDelay.reset();
}

StereoFloat DecimatorEffect::Voice::step(StereoFloat u) noexcept {
    phase = phase + 1.0f;
    if (phase >= 0.0f) {
        // A phase of 0.5 mixes the current and previous inputs equally. With F = 2.5 the phase
        // restarts at -1.5, passes -0.5 and captures at 0.5, two steps later. With F = 1 it
        // restarts at 0, so every step captures its own input at phase 1.
        held = StereoFloat(phase) * u + StereoFloat(1.0f - phase) * previous;
        // A changed factor counts from here on; the hold already running ends as the old factor
        // set it.
        phase = 1.0f - factor;
    }
    previous = u;
    return held;
}

bool DecimatorEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    // Without a modulation value for "Dry/Wet" the mix is 0 and the output is the dry signal.
    const float w = getNumModulationValues() > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f;
    const bool oversample = decimator.getDecimatorSettings().oversample.load(std::memory_order_relaxed);
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    if (oversample) {
        renderOversampled(inL, inR, outL, outR, frames, w);
        return true;
    }
    for (int32_t i = 0; i < frames; ++i) {
        // Both inputs are read before either output is written, so the buffers may be shared.
        const float xL = inL[i];
        const float xR = inR[i];
        const StereoFloat y = step(Halvern::Dsp::stereoFloat(xL, xR));
        outL[i] = (y[0] - xL) * w + xL;
        outR[i] = (y[1] - xR) * w + xR;
    }
    return true;
}

void DecimatorEffect::Voice::renderOversampled(const float* inL, const float* inR, float* outL, float* outR,
                                               int32_t frames, float w) noexcept {
    constexpr int32_t kChunk = Oversampler::kMaxFrames;
    Oversampler::Scratch scratch;
    float yL[kChunk], yR[kChunk];
    const float f = factor;
    // One channel's chunk: up, the steps of `step` on its lane from phase p (returned), down.
    const auto hold = [&scratch, f](Oversampler::State& state, float& p, float& h, float& before, const float* x,
                                    float* y, int32_t n) noexcept {
        // The scratch serves both channels in turn, so one channel has to come down before the
        // other goes up. The held values overwrite the sub-samples in place, where down() picks
        // them up.
        float* sub = Oversampler::up(state, scratch, x, n);
        for (int32_t j = 0; j < (n << 3); ++j) {
            const float u = sub[j];
            p = p + 1.0f;
            if (p >= 0.0f) {
                h = p * u + (1.0f - p) * before;
                p = 1.0f - f;
            }
            before = u;
            sub[j] = h;
        }
        Oversampler::down(state, scratch, y, n);
    };
    for (int32_t start = 0; start < frames; start += kChunk) {
        const int32_t n = std::min(kChunk, frames - start);
        const Oversampler::State leftBefore = oversamplerLeft;
        // Each channel works on its own copy of the phase, because the left run would otherwise
        // advance it before the right one starts.
        float phaseLeft = phase, heldLeft = held[0], previousLeft = previous[0];
        float phaseRight = phase, heldRight = held[1], previousRight = previous[1];
        // The test must come before the left run changes its state. It compares bits, so zeros of
        // opposite sign count as different; a mismatch only costs the second run. The phase needs
        // no test, being shared.
        const bool same = std::memcmp(&oversamplerRight, &leftBefore, sizeof leftBefore) == 0 &&
                          std::memcmp(&heldLeft, &heldRight, sizeof heldLeft) == 0 &&
                          std::memcmp(&previousLeft, &previousRight, sizeof previousLeft) == 0 &&
                          std::memcmp(inL + start, inR + start, sizeof(float) * static_cast<size_t>(n)) == 0;
        hold(oversamplerLeft, phaseLeft, heldLeft, previousLeft, inL + start, yL, n);
        if (same) {
            // Fed alike from the same state: the right channel's steps are the left one's.
            oversamplerRight = oversamplerLeft;
            heldRight = heldLeft;
            previousRight = previousLeft;
            std::memcpy(yR, yL, sizeof(float) * static_cast<size_t>(n));
        } else {
            hold(oversamplerRight, phaseRight, heldRight, previousRight, inR + start, yR, n);
        }
        phase = phaseLeft; // both channels step the phase alike
        held = Halvern::Dsp::stereoFloat(heldLeft, heldRight);
        previous = Halvern::Dsp::stereoFloat(previousLeft, previousRight);
        // The delay has to see every frame in order, whatever the mix. Outputs are written only
        // after the chunk's wet samples are computed and the frame's inputs read.
        for (int32_t i = 0; i < n; ++i) {
            const StereoFloat dry = dryDelay.process(Halvern::Dsp::stereoFloat(inL[start + i], inR[start + i]));
            outL[start + i] = (yL[i] - dry[0]) * w + dry[0];
            outR[start + i] = (yR[i] - dry[1]) * w + dry[1];
        }
    }
}

} // namespace Dvk::Fx
