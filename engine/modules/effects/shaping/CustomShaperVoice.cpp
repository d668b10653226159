#include "engine/modules/effects/shaping/CustomShaperVoice.h"

#include <algorithm>
#include <cstring>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/FloatLanesMemory.h"
#include "engine/modules/effects/shaping/ShaperCurveLanes.h"
#include "engine/modules/effects/shaping/ShapingHelpers.h"

namespace Dvk::Fx {

using Halvern::Dsp::StereoFloat;

namespace {

// One channel's chunk (at most kMaxFrames frames) through the chain; `s` holds each frame's scale.
void shapeChunk(CustomShaperEffect::Voice::Oversampler::State& state,
                CustomShaperEffect::Voice::Oversampler::Scratch& scratch, const ShaperCurveTable& table, float c0,
                const float* s, const float* x, float* y, int32_t frames) noexcept {
    using Oversampler = CustomShaperEffect::Voice::Oversampler;
    static_assert(Oversampler::kFactor == kShaperSubSamples, "eight sub-samples a frame");
    shapeSubSamples(table, Oversampler::up(state, scratch, x, frames), s, c0, frames);
    Oversampler::down(state, scratch, y, frames);
}

} // namespace

CustomShaperEffect::Voice::Voice(CustomShaperEffect* owner) : VoiceWithDryWetDezipper(owner), shaper(*owner) {
    oversamplerLeft.reset();
    oversamplerRight.reset();
    dryDelay.reset();
}

void CustomShaperEffect::Voice::handleParameterChange(int32_t index, float value) noexcept {
    VoiceWithDryWetDezipper::handleParameterChange(index, value);
    if (index != kDrive)
        return;
    const float s = scaleFor(value);
    scale.setTarget(s);
    ShaperCurveSlot::Reader table(shaper.getCurve());
    gain.setTarget(normalisationGain(*table, s));
}

void CustomShaperEffect::Voice::onSettingsChanged() noexcept {
    const CustomShaperSettings& settings = shaper.getShaperSettings();
    const float rate = shaper.getSampleRate();
    const float scaleCoefficient =
        Dezipper::coefficientFor(settings.scaleDezipperTime.load(std::memory_order_relaxed), rate);
    scale.coefficient = scaleCoefficient;
    gain.coefficient = scaleCoefficient;
    scale.jump();
    gain.jump();
    dryWetCoefficient = Dezipper::coefficientFor(settings.dryWetDezipperTime.load(std::memory_order_relaxed), rate);
    dryWet = dryWetTarget = dryWetParameter();
    dryWetSettled = true;
}

void CustomShaperEffect::Voice::updateVoice() noexcept {
    VoiceWithDryWetDezipper::updateVoice();
    oversamplerLeft.reset();
    oversamplerRight.reset();
    dryDelay.reset();
    onSettingsChanged();
}

bool CustomShaperEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    ShaperCurveSlot::Reader reader(shaper.getCurve());
    const ShaperCurveTable& table = *reader;
    const float c0 = table.centre();
    const bool oversample = shaper.getShaperSettings().oversample.load(std::memory_order_relaxed);
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    if (oversample) {
        renderOversampled(table, c0, inL, inR, outL, outR, frames);
    } else {
        for (int32_t i = 0; i < frames; ++i) {
            const float xL = inL[i];
            const float xR = inR[i];
            const float w = stepDryWet(*this);
            const float s = scale.settled ? scale.target : scale.next();
            const float g = gain.settled ? gain.target : gain.next();
            const float yL = table.at(ShaperCurveTable::position(xL, s)) - c0;
            const float yR = table.at(ShaperCurveTable::position(xR, s)) - c0;
            outL[i] = (yL * g - xL) * w + xL;
            outR[i] = (yR * g - xR) * w + xR;
        }
    }
    settleDryWet(*this);
    scale.endBlock();
    gain.endBlock();
    return true;
}

void CustomShaperEffect::Voice::renderOversampled(const ShaperCurveTable& table, float c0, const float* inL,
                                                  const float* inR, float* outL, float* outR, int32_t frames) noexcept {
    constexpr int32_t kChunk = Oversampler::kMaxFrames;
    Oversampler::Scratch scratch;
    float s[kChunk], g[kChunk], w[kChunk], yL[kChunk], yR[kChunk], dryL[kChunk], dryR[kChunk];
    for (int32_t start = 0; start < frames; start += kChunk) {
        const int32_t n = std::min(kChunk, frames - start);
        const Oversampler::State leftBefore = oversamplerLeft;
        // The smoothers step once per frame, each on its own, as they would frame by frame; all
        // three settled (the usual case) they give their targets all chunk long.
        if (dryWetSettled && scale.settled && gain.settled) {
            std::fill(w, w + n, dryWetTarget);
            std::fill(s, s + n, scale.target);
            std::fill(g, g + n, gain.target);
        } else {
            for (int32_t i = 0; i < n; ++i) {
                w[i] = stepDryWet(*this);
                s[i] = scale.settled ? scale.target : scale.next();
                g[i] = gain.settled ? gain.target : gain.next();
            }
        }
        shapeChunk(oversamplerLeft, scratch, table, c0, s, inL + start, yL, n);
        // A centred mono source feeds both channels the same samples: with the same chain state
        // the right channel would compute the left one's values again, so it takes them (bits
        // compared, so that even the sign of a zero is the same).
        const bool same = std::memcmp(&oversamplerRight, &leftBefore, sizeof leftBefore) == 0 &&
                          std::memcmp(inL + start, inR + start, sizeof(float) * static_cast<size_t>(n)) == 0;
        if (same) {
            oversamplerRight = oversamplerLeft;
            std::memcpy(yR, yL, sizeof(float) * static_cast<size_t>(n));
        } else {
            shapeChunk(oversamplerRight, scratch, table, c0, s, inR + start, yR, n);
        }
        // The dry samples first (the delay's recursion runs frame by frame; every input is read
        // before an output, which may be the same buffer, is written), then the mix four frames
        // at a time: (y g - x') w + x' per frame, as one by one.
        for (int32_t i = 0; i < n; ++i) {
            const StereoFloat dry = dryDelay.process(Halvern::Dsp::stereoFloat(inL[start + i], inR[start + i]));
            dryL[i] = dry[0];
            dryR[i] = dry[1];
        }
        int32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            using Halvern::Dsp::loadLanes;
            const Halvern::Dsp::FloatLanes gain4 = loadLanes(g + i);
            const Halvern::Dsp::FloatLanes wet4 = loadLanes(w + i);
            const Halvern::Dsp::FloatLanes xL = loadLanes(dryL + i);
            const Halvern::Dsp::FloatLanes xR = loadLanes(dryR + i);
            Halvern::Dsp::storeLanes(outL + start + i, (loadLanes(yL + i) * gain4 - xL) * wet4 + xL);
            Halvern::Dsp::storeLanes(outR + start + i, (loadLanes(yR + i) * gain4 - xR) * wet4 + xR);
        }
        for (; i < n; ++i) {
            outL[start + i] = (yL[i] * g[i] - dryL[i]) * w[i] + dryL[i];
            outR[start + i] = (yR[i] * g[i] - dryR[i]) * w[i] + dryR[i];
        }
    }
}

} // namespace Dvk::Fx
