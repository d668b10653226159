// Dvk::Osc::SingleCycleOsc::Voice: several notes rendered side by side (renderGroup).
//
// A note whose feedback runs at four times the rate (without unison) computes each sub-step
// from the previous one's output: a chain whose latency, not its instruction count, sets the
// note's time. Notes do not depend on each other, so the group runs four notes' chains in the
// lanes of a vector (eight with AVX, chosen at start: Halvern::Dsp::wideLanesAvailable(), the
// voice's wideReads), SingleCycleGroupLanes.h: every lane its note's sub-steps and half-band
// stage (Quillaven::HalfBandLanesOf) in the one-note loop's order. What carries from sample to
// sample outside the chain (the phase offset's glide, the fade-in ramp: SingleCycleBlockSteps)
// runs per note over a chunk first, and each note's last decimation takes its chunk in one run
// after (DecimatingFir::processRun), as in the one-note loop; so every note's samples are those
// of its own render, bit for bit. Notes of the group that render otherwise (their feedback at
// the rate, unison) render alone, inside the same hold of the definition.

#include <algorithm>

#include "engine/modules/oscillators/QuillavenGroupLanes.h"
#include "engine/modules/oscillators/SingleCycleBlockSteps.h"
#include "engine/modules/oscillators/SingleCycleGroupLanes.h"
#include "engine/modules/oscillators/SingleCycleVoice.h"

namespace Dvk::Osc {

namespace {

using SingleCycleVoice = SingleCycleOsc::Voice;

// Frames per chunk: one run of the last decimation.
constexpr int32_t kSingleCycleGroupChunk = DecimatingFir::kMaxRun;

// The group's notes in the lanes of F: loaded from the voices, the chain run chunk by chunk,
// stored back. Lanes past `count` read lane 0's table at a still phase and are never stored.
// (Vectors stay inside this function: the wide form's cross no call.)
template <int32_t Mode, class F>
[[gnu::always_inline]] inline void singleCycleFeedbackGroup(SingleCycleVoice* const* voices,
                                                            float* const* const* channels, int32_t count,
                                                            int32_t frames) noexcept {
    using Lanes = SingleCycleFeedbackLanes<F>;
    constexpr int32_t W = Lanes::kLanes;
    constexpr int32_t kChunk = kSingleCycleGroupChunk;
    count = std::min(count, W);
    Lanes lanes;
    Quillaven::HalfBandLanesOf<F> halfBand;
    SingleCycleBlockSteps steps[W];
    bool fading[W] = {};
    float gainLeft[W] = {};
    float gainRight[W] = {};
    for (int32_t k = 0; k < W; ++k) {
        SingleCycleVoice& v = *voices[k < count ? k : 0];
        const Halvern::Dsp::Wavetable<float>& t = *v.table;
        lanes.tables[k] = t.samples();
        lanes.masks[k] = static_cast<int32_t>(t.mask);
        lanes.sizes[k] = t.sizeAsDouble;
        if (k >= count) {
            // Mid-table, so that the spare lanes' taps never leave the table.
            lanes.phases[k] = 0.5 * t.sizeAsDouble;
            continue;
        }
        v.computeOutputGains(gainLeft[k], gainRight[k]);
        lanes.feedback[k] = v.feedbackGain();
        lanes.phases[k] = v.lanePhases[0];
        lanes.increments[k] = 0.25 * v.laneIncrements[0];
        lanes.outputs[k] = v.laneOutputs[0];
        halfBand.load(k, v.feedbackMixHalfBand);
        steps[k] = SingleCycleBlockSteps(v);
        fading[k] = v.fadeInRemaining > 0;
    }
    F phis[kChunk];
    float gains[W][kChunk];
    F pairs[2 * kChunk];
    float own[2 * kChunk];
    float mixes[kChunk];
    for (int32_t start = 0; start < frames; start += kChunk) {
        const int32_t n = std::min(frames - start, kChunk);
        for (int32_t i = 0; i < n; ++i)
            phis[i] = F{};
        for (int32_t k = 0; k < count; ++k) {
            for (int32_t i = 0; i < n; ++i) {
                phis[i][k] = steps[k].nextPhase();
                gains[k][i] = fading[k] ? steps[k].template nextGain<true>() : steps[k].template nextGain<false>();
            }
        }
        for (int32_t i = 0; i < n; ++i) {
            F subs[4];
            for (int32_t sub = 0; sub < 4; ++sub)
                lanes.template step<Mode>(phis[i], subs[sub]);
            // The half-band stage takes the older pair first.
            halfBand.processInto(subs[0], subs[1], pairs[2 * i]);
            halfBand.processInto(subs[2], subs[3], pairs[2 * i + 1]);
        }
        for (int32_t k = 0; k < count; ++k) {
            SingleCycleVoice& v = *voices[k];
            for (int32_t j = 0; j < 2 * n; ++j)
                own[j] = pairs[j][k];
            v.feedbackMix.processRun(own, mixes, n);
            float* left = channels[k][0] + start;
            float* right = channels[k][1] + start;
            for (int32_t i = 0; i < n; ++i) {
                left[i] += gainLeft[k] * gains[k][i] * mixes[i];
                right[i] += gainRight[k] * gains[k][i] * mixes[i];
            }
        }
    }
    for (int32_t k = 0; k < count; ++k) {
        SingleCycleVoice& v = *voices[k];
        v.lanePhases[0] = lanes.phases[k];
        v.laneOutputs[0] = lanes.outputs[k];
        halfBand.store(k, v.feedbackMixHalfBand);
        steps[k].finish();
    }
}

template <int32_t Mode>
void singleCycleFeedbackGroupNarrow(SingleCycleVoice* const* voices, float* const* const* channels, int32_t count,
                                    int32_t frames) noexcept {
    singleCycleFeedbackGroup<Mode, Halvern::Dsp::FloatLanes>(voices, channels, count, frames);
}

// The eight-lane form, compiled for AVX (run only where wideLanesAvailable()).
template <int32_t Mode>
ZORV_WIDE_LANES_TARGET void singleCycleFeedbackGroupWide(SingleCycleVoice* const* voices,
                                                         float* const* const* channels, int32_t count,
                                                         int32_t frames) noexcept {
    singleCycleFeedbackGroup<Mode, Halvern::Dsp::WideFloatLanes>(voices, channels, count, frames);
}

} // namespace

const void* SingleCycleOsc::Voice::getGroupKey() const noexcept {
    if (!tableFound || owner.isUnisonEnabled() || (feedbackModeChosen && !oversampledFeedback))
        return nullptr;
    // Before the first render: only feedback can choose the oversampled chain.
    if (!feedbackModeChosen && value(kFeedback) == 0.0f)
        return nullptr;
    return &owner;
}

void SingleCycleOsc::Voice::renderGroup(DvkVoice* const* voices, float* const* const* channels, int32_t count,
                                        int32_t frames) noexcept {
    count = std::min(count, kMaxGroup);
    // Every voice of the key is one of this module's: one hold of its definition serves them all.
    WavetableDefinitionSlot::Reader reader(owner.definition);
    const bool unison = owner.isUnisonEnabled();
    Voice* chained[kMaxGroup] = {};
    float* const* io[kMaxGroup] = {};
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        Voice& v = *static_cast<Voice*>(voices[i]);
        if (!v.beginBlock(reader.get()))
            continue; // silent this block (its key is null from now on)
        if (!v.oversampledFeedback || unison || v.interpolationMode != interpolationMode) {
            v.runKernel(channels[i][0], channels[i][1], frames);
            continue;
        }
        chained[n] = &v;
        io[n] = channels[i];
        ++n;
    }
    const bool wide = wideReads;
    const int32_t width = wide ? kWideLanes : kNarrowLanes;
    const LaneKernel kernel = selectLaneKernel(interpolationMode, wide);
    for (int32_t at = 0; at < n; at += width) {
        const int32_t lanes = std::min(width, n - at);
        if (lanes == 1)
            chained[at]->runKernel(io[at][0], io[at][1], frames);
        else
            kernel(chained + at, io + at, lanes, frames);
    }
    for (int32_t k = 0; k < n; ++k)
        chained[k]->table = nullptr;
}

SingleCycleOsc::Voice::LaneKernel SingleCycleOsc::Voice::selectLaneKernel(int32_t mode, bool wide) noexcept {
    using namespace SingleCycleInterpolation;
    static constexpr LaneKernel kKernels[4][2] = {
        {&singleCycleFeedbackGroupNarrow<kNone>, &singleCycleFeedbackGroupWide<kNone>},
        {&singleCycleFeedbackGroupNarrow<kLinear>, &singleCycleFeedbackGroupWide<kLinear>},
        {&singleCycleFeedbackGroupNarrow<kCubic>, &singleCycleFeedbackGroupWide<kCubic>},
        {&singleCycleFeedbackGroupNarrow<kSixPoint>, &singleCycleFeedbackGroupWide<kSixPoint>},
    };
    return kKernels[std::clamp(mode, 0, 3)][wide ? 1 : 0];
}

} // namespace Dvk::Osc
