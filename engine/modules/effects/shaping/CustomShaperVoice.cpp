#include "engine/modules/effects/shaping/CustomShaperVoice.h"

#include <algorithm>
#include <cstring>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/FloatLanesMemory.h"
#include "dsp/core/kernels/LaneMask.h"
#include "engine/modules/effects/shaping/ShapingHelpers.h"

namespace Dvk::Fx {

using Halvern::Dsp::FloatLanes;
using Halvern::Dsp::IntLanes;
using Halvern::Dsp::StereoFloat;

namespace {

// table.at(ShaperCurveTable::position(u, s)) - c0 for four sub-samples at once, the same
// operations per lane: the position (s u + 1) / 2 held to [0, 1] (NaN to 0); its table place
// p 1023 (rounded once to float, as the product in double is exact and then rounded); the
// truncated index i (0 .. 1023, so the mask is not needed) and the fraction; entries i and i + 1
// (one read of two floats per lane: entry 1024 repeats entry 0) and the line between them.
FloatLanes shapeLanes(const ShaperCurveTable& table, FloatLanes u, float s, float c0) noexcept {
    typedef float Pair __attribute__((vector_size(8)));
    const FloatLanes p = (s * u + 1.0f) * 0.5f;
    const FloatLanes below = p < 1.0f ? p : FloatLanes{1.0f, 1.0f, 1.0f, 1.0f};
    const FloatLanes held = p > 0.0f ? below : FloatLanes{};
    const FloatLanes q = held * static_cast<float>(ShaperCurveTable::kLastPosition);
    const IntLanes i = __builtin_convertvector(q, IntLanes);
    const FloatLanes f = q - __builtin_convertvector(i, FloatLanes);
    // The indices through memory: four plain loads, where taking each lane out of the register
    // costs a shuffle and a widening.
    alignas(16) int32_t index[4];
    std::memcpy(index, &i, sizeof index);
    Pair pairs[4];
    for (int lane = 0; lane < 4; ++lane)
        std::memcpy(&pairs[lane], table.entries + index[lane], sizeof(Pair));
    const FloatLanes low = __builtin_shufflevector(pairs[0], pairs[1], 0, 1, 2, 3);
    const FloatLanes high = __builtin_shufflevector(pairs[2], pairs[3], 0, 1, 2, 3);
    const FloatLanes a = __builtin_shufflevector(low, high, 0, 2, 4, 6);
    const FloatLanes b = __builtin_shufflevector(low, high, 1, 3, 5, 7);
    return (a + (b - a) * f) - c0;
}

// One channel's chunk (at most kMaxFrames frames) through the chain; `s` holds each frame's scale.
void shapeChunk(CustomShaperEffect::Voice::Oversampler::State& state,
                CustomShaperEffect::Voice::Oversampler::Scratch& scratch, const ShaperCurveTable& table, float c0,
                const float* s, const float* x, float* y, int32_t frames) noexcept {
    using Oversampler = CustomShaperEffect::Voice::Oversampler;
    float* sub = Oversampler::up(state, scratch, x, frames);
    for (int32_t j = 0; j < frames; ++j) {
        float* frame = sub + j * Oversampler::kFactor;
        for (int32_t k = 0; k < Oversampler::kFactor; k += 4)
            Halvern::Dsp::storeLanes(frame + k, shapeLanes(table, Halvern::Dsp::loadLanes(frame + k), s[j], c0));
    }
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
    float s[kChunk], g[kChunk], w[kChunk], yL[kChunk], yR[kChunk];
    for (int32_t start = 0; start < frames; start += kChunk) {
        const int32_t n = std::min(kChunk, frames - start);
        const Oversampler::State leftBefore = oversamplerLeft;
        // The smoothers step once per frame, each on its own, as they would frame by frame.
        for (int32_t i = 0; i < n; ++i) {
            w[i] = stepDryWet(*this);
            s[i] = scale.settled ? scale.target : scale.next();
            g[i] = gain.settled ? gain.target : gain.next();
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
        for (int32_t i = 0; i < n; ++i) {
            const StereoFloat dry = dryDelay.process(Halvern::Dsp::stereoFloat(inL[start + i], inR[start + i]));
            const float xL = dry[0];
            const float xR = dry[1];
            outL[start + i] = (yL[i] * g[i] - xL) * w[i] + xL;
            outR[start + i] = (yR[i] * g[i] - xR) * w[i] + xR;
        }
    }
}

} // namespace Dvk::Fx
