#include "engine/modules/oscillators/SingleCycleVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/TableTaps.h"

#include "dsp/core/kernels/EngineRandom.h"
#include "engine/modules/oscillators/SingleCycleInterpolation.h"
#include "engine/modules/oscillators/HarmonicTools.h"
#include "framework/core/TuningScale.h"

namespace Dvk::Osc {

namespace {

constexpr float kSingleCycleVoiceTwoPi = 6.28318530717958647692f;

// Index 0..3 of a value v in [0, 1] scaled by 3 (and rounded when `round`); values outside
// [0, 1] (modulation overshoot) stay inside the tables.
int32_t singleCycleVoiceIndexOf(float v, bool round) noexcept {
    const float scaled = 3.0f * v + (round ? 0.5f : 0.0f);
    if (!(scaled >= 0.0f))
        return 0;
    return std::min(static_cast<int32_t>(std::trunc(scaled)), 3);
}

} // namespace

SingleCycleOsc::Voice::Voice(SingleCycleOsc* module) : OscVoice(module), owner(*module) {}

void SingleCycleOsc::Voice::refreshSettings() noexcept {
    const float ms = owner.getPhaseDezipperTime();
    const float rate = owner.getSampleRate();
    phaseSmoother.coefficient = ms != 0.0f ? std::exp(-kSingleCycleVoiceTwoPi / (rate * ms * 0.001f)) : 0.0f;
    phaseSmoother.current = phaseSmoother.target;
    phaseSmoother.settled = true;
    interpolationMode = std::clamp(owner.getInterpolationMode(), 0, 3);
}

void SingleCycleOsc::Voice::start() noexcept {
    subFactor = 1.0f;
    OscVoice::start();
    refreshSettings();
}

void SingleCycleOsc::Voice::updateLaneIncrements() noexcept {
    for (int32_t k = 0; k < kNumLanes; ++k)
        laneIncrements[k] = static_cast<double>(laneRatios[k]) * baseIncrement;
}

void SingleCycleOsc::Voice::updateLaneRatios() noexcept {
    const std::array<float, 4>& layout = kUnisonLayouts[static_cast<size_t>(unisonMode)];
    for (int32_t k = 0; k < kNumLanes; ++k)
        laneRatios[k] = layout[k] * detuneRatios[k];
    updateLaneIncrements();
    updateHarmonicLimit();
}

void SingleCycleOsc::Voice::updateHarmonicLimit() noexcept {
    // Every lane counts, whether "hu" is on or not: the setting may change while the voice plays.
    const float fastest = cyclesPerSample * *std::max_element(laneRatios.begin(), laneRatios.end());
    const float limit = std::min(SpectralTools::kBandLimitHz * owner.getSamplePeriod(), 0.5f);
    harmonicLimit = fastest > 0.0f ? limit / fastest : std::numeric_limits<float>::infinity();
}

void SingleCycleOsc::Voice::handleParameterChange(int32_t index, float v) noexcept {
    OscVoice::handleParameterChange(index, v);
    switch (index) {
    case kSub:
        subFactor = kSubFactors[static_cast<size_t>(singleCycleVoiceIndexOf(v, true))];
        pitchDirty = true;
        break;
    case kPhase: {
        ParameterSmoother& s = phaseSmoother;
        s.target = v;
        s.threshold = std::max(std::fabs(v - s.current) * 0.002f, 0.000001f);
        s.settled = v == s.current;
        break;
    }
    case kUnisonMode:
        unisonMode = singleCycleVoiceIndexOf(v, false);
        updateLaneRatios();
        break;
    case kUnisonDetune: {
        const float b = v * 0.25f;
        const float r1 = 1.0f + 0.01991221f * b;
        const float r2 = 1.0f + 0.06216538f * b * b * 4.0f;
        detuneRatios = {r1, 1.0f / r1, r2, 1.0f / r2};
        updateLaneRatios();
        break;
    }
    default: break;  // "Feedback" is read per block, "Random Phase" at note-on from the module
    }
}

void SingleCycleOsc::Voice::setTrackedNote(float pitch) noexcept {
    const float f = getTuningScale().getFrequency(pitch + glideOffset + getChannelControllerValue());
    cyclesPerSample = std::min(f * totalRatio * subFactor * owner.getSamplePeriod(), 0.5f);
    updateHarmonicLimit();
    if (tableSize != 0.0) {
        baseIncrement = static_cast<double>(cyclesPerSample) * tableSize;
        updateLaneIncrements();
    }
}

void SingleCycleOsc::Voice::noteOn(int32_t channel_, int32_t note_, int32_t velocity_) noexcept {
    WavetableDefinitionSlot::Reader reader(owner.definition);
    table = reader ? reader->getTableForNote(note_, harmonicLimit) : nullptr;
    tableSize = table != nullptr ? table->sizeAsDouble : 0.0;
    baseIncrement = static_cast<double>(cyclesPerSample) * tableSize;
    OscVoice::noteOn(channel_, note_, velocity_);
    laneOutputs = {};
    feedbackModeChosen = false;
    oversampledFeedback = false;
    if (owner.getParameter(kRandomPhase) != 0.0f) {
        // Four draws from the engine-wide state, made also without a table.
        for (int32_t k = 0; k < kNumLanes; ++k)
            lanePhases[k] = static_cast<double>(Halvern::Dsp::randomUnipolar()) * tableSize;
    } else if (owner.isUnisonEnabled() && detuneRatios[0] != 1.0f) {
        for (size_t k = 0; k < lanePhases.size(); ++k)
            lanePhases[k] = kUnisonStartPhases[k] * tableSize;
    } else {
        lanePhases = {};
    }
    table = nullptr;
}

bool SingleCycleOsc::Voice::render(float** /*inputs*/, float** outputs, int32_t offset, int32_t frames) noexcept {
    WavetableDefinitionSlot::Reader reader(owner.definition);
    const size_t index = reader ? reader->getTableIndexForNote(note, harmonicLimit) : SIZE_MAX;
    const Halvern::Dsp::Wavetable<float>* found = reader ? reader->getTable(index) : nullptr;
    if (found == nullptr) {
        baseIncrement = 0.0;
        return false;
    }
    table = found;
    const bool sizeChanged = tableSize != found->sizeAsDouble;
    // A table of another size (a definition without fixed table sizes, as the band limit moves
    // the voice to another table): the lanes keep their place in the cycle.
    if (sizeChanged && tableSize != 0.0)
        for (double& phase : lanePhases)
            phase *= found->sizeAsDouble / tableSize;
    tableSize = found->sizeAsDouble;
    baseIncrement = static_cast<double>(cyclesPerSample) * tableSize;
    // A voice whose note found no table (the definition was published after its note-on) gets
    // its lane increments now; otherwise they follow the pitch hook and parameter changes.
    if (sizeChanged)
        updateLaneIncrements();
    if (!feedbackModeChosen) {
        feedbackModeChosen = true;
        const auto highest = static_cast<float>(reader->getHighestSoundingHarmonic(index));
        oversampledFeedback = value(kFeedback) != 0.0f && 2.0f * highest > harmonicLimit;
        feedbackMix.setOutputRate(owner.getSampleRate());
        feedbackSide.setOutputRate(owner.getSampleRate());
        feedbackMix.clear();
        feedbackSide.clear();
        feedbackMixHalfBand.clear();
        feedbackSideHalfBand.clear();
    }
    const Kernel kernel = selectKernel(interpolationMode, owner.isUnisonEnabled(), fadeInRemaining > 0);
    const bool result = kernel(*this, outputs[0] + offset, outputs[1] + offset, frames);
    table = nullptr;
    return result;
}

namespace {

// What the sample loops of a single-cycle kernel share: the table, the feedback amount, the
// output gains and the kernel's copies of the lanes' phases, increments and last outputs.
struct SingleCycleKernelState {
    const float* y;
    uint32_t mask;
    double size;
    float fb;
    float gainLeft;
    float gainRight;
    double* phases;
    const double* increments;
    float* outputs;
};

// The loop at the rate over the voice's lanes (four in unison). Without feedback no sample's read waits for the
// previous one's: the loop is compiled apart for that case (the same results, since phi + 0 x
// output is phi). Inlined into the kernel, as the lambda it was.
template <int32_t Mode, bool Unison, bool WithFeedback, class NextPhase, class NextGain>
[[gnu::always_inline]] inline void singleCycleLoop(const SingleCycleKernelState& s, NextPhase& nextPhase,
                                                   NextGain& nextGain, float* left, float* right,
                                                   int32_t frames) noexcept {
    constexpr int32_t lanes = Unison ? SingleCycleOsc::Voice::kNumLanes : 1;
    constexpr float kUnisonSpread = SingleCycleOsc::Voice::kUnisonSpread;
    [[maybe_unused]] const float fb = s.fb;
    const float* y = s.y;
    const uint32_t mask = s.mask;
    const double size = s.size;
    const float gainLeft = s.gainLeft;
    const float gainRight = s.gainRight;
    double* phases = s.phases;
    const double* increments = s.increments;
    float* outputs = s.outputs;
    for (int32_t i = 0; i < frames; ++i) {
        const float phi = nextPhase();
        const float gain = nextGain();
        float mix = 0.0f;
        float side = 0.0f;
        for (int32_t k = 0; k < lanes; ++k) {
            float shift = phi;
            if constexpr (WithFeedback)
                shift = phi + outputs[k] * fb;
            phases[k] += increments[k];
            double position = static_cast<double>(shift) * size + phases[k];
            if (position < 0.0)
                position += size;
            else if (position >= size)
                position -= size;
            if (phases[k] < 0.0)
                phases[k] += size;
            else if (phases[k] >= size)
                phases[k] -= size;
            outputs[k] = SingleCycleInterpolation::read<Mode>(y, mask, position);
            mix += outputs[k];
            if constexpr (Unison)
                side += (k == 0 || k == 3) ? outputs[k] : -outputs[k];
        }
        if constexpr (Unison) {
            mix *= 0.25f;
            side *= 0.25f * kUnisonSpread;
            left[i] += gainLeft * gain * (mix + side);
            right[i] += gainRight * gain * (mix - side);
        } else {
            left[i] += gainLeft * gain * mix;
            right[i] += gainRight * gain * mix;
        }
    }
}

// Feedback at four times the rate: four sub-steps per sample, each lane fed back its previous
// sub-step's output, the mix (and the unison side signal) decimated in two stages.
template <int32_t Mode, bool Unison, class NextPhase, class NextGain>
[[gnu::always_inline]] inline void
singleCycleOversampledLoop(SingleCycleOsc::Voice& voice, const SingleCycleKernelState& s, NextPhase& nextPhase,
                           NextGain& nextGain, float* left, float* right, int32_t frames) noexcept {
    constexpr int32_t lanes = Unison ? SingleCycleOsc::Voice::kNumLanes : 1;
    constexpr float kUnisonSpread = SingleCycleOsc::Voice::kUnisonSpread;
    const float fb = s.fb;
    const float* y = s.y;
    const uint32_t mask = s.mask;
    const double size = s.size;
    const float gainLeft = s.gainLeft;
    const float gainRight = s.gainRight;
    double* phases = s.phases;
    const double* increments = s.increments;
    float* outputs = s.outputs;
    for (int32_t i = 0; i < frames; ++i) {
        const float phi = nextPhase();
        const float gain = nextGain();
        float mixes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float sides[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t sub = 0; sub < 4; ++sub) {
            for (int32_t k = 0; k < lanes; ++k) {
                phases[k] += 0.25 * increments[k];
                double position = static_cast<double>(phi + outputs[k] * fb) * size + phases[k];
                if (position < 0.0)
                    position += size;
                else if (position >= size)
                    position -= size;
                if (phases[k] < 0.0)
                    phases[k] += size;
                else if (phases[k] >= size)
                    phases[k] -= size;
                outputs[k] = SingleCycleInterpolation::read<Mode>(y, mask, position);
                mixes[sub] += outputs[k];
                if constexpr (Unison)
                    sides[sub] += (k == 0 || k == 3) ? outputs[k] : -outputs[k];
            }
        }
        // The half-band stage takes the older pair first.
        const float mixOlder = voice.feedbackMixHalfBand.process(mixes[0], mixes[1]);
        const float mixNewer = voice.feedbackMixHalfBand.process(mixes[2], mixes[3]);
        float mix = voice.feedbackMix.process(mixOlder, mixNewer);
        if constexpr (Unison) {
            const float sideOlder = voice.feedbackSideHalfBand.process(sides[0], sides[1]);
            const float sideNewer = voice.feedbackSideHalfBand.process(sides[2], sides[3]);
            const float side = voice.feedbackSide.process(sideOlder, sideNewer) * (0.25f * kUnisonSpread);
            mix *= 0.25f;
            left[i] += gainLeft * gain * (mix + side);
            right[i] += gainRight * gain * (mix - side);
        } else {
            left[i] += gainLeft * gain * mix;
            right[i] += gainRight * gain * mix;
        }
    }
}

// One lane without feedback: what carries from sample to sample (the smoother, the ramp, the
// phase) runs first over a chunk and keeps each sample's read position and ramp gain; the reads
// then go four samples at a time, one per vector lane (the same operations per sample, so the
// same values).
template <int32_t Mode, bool Fading, class NextPhase, class NextGain>
[[gnu::always_inline]] inline void singleCycleOneLaneChunks(const SingleCycleKernelState& s, NextPhase& nextPhase,
                                                            NextGain& nextGain, float* left, float* right,
                                                            int32_t frames) noexcept {
    const float* y = s.y;
    const uint32_t mask = s.mask;
    const double size = s.size;
    const float gainLeft = s.gainLeft;
    const float gainRight = s.gainRight;
    double* phases = s.phases;
    const double* increments = s.increments;
    float* outputs = s.outputs;
    using Lane4 = Halvern::Dsp::FloatLanes;
    constexpr int32_t kChunk = 64;
    float reads[kChunk];
    [[maybe_unused]] float gains[kChunk];
    const auto load = [](const float* p) noexcept { return Halvern::Dsp::loadLanesUnaligned(p); };
    const auto store = [](float* p, Lane4 v) noexcept { std::memcpy(p, &v, sizeof v); };
    for (int32_t start = 0; start < frames; start += kChunk) {
        const int32_t n = std::min(frames - start, kChunk);
        for (int32_t j = 0; j < n; ++j) {
            const float phi = nextPhase();
            if constexpr (Fading)
                gains[j] = nextGain();
            phases[0] += increments[0];
            double position = static_cast<double>(phi) * size + phases[0];
            if (position < 0.0)
                position += size;
            else if (position >= size)
                position -= size;
            if (phases[0] < 0.0)
                phases[0] += size;
            else if (phases[0] >= size)
                phases[0] -= size;
            reads[j] = static_cast<float>(position);
        }
        float* l = left + start;
        float* r = right + start;
        int32_t j = 0;
        for (; j + 4 <= n; j += 4) {
            const Lane4 out = SingleCycleInterpolation::readLanes<Mode>(y, mask, load(reads + j));
            const Lane4 mix = Lane4{} + out; // 0 + output, as the lane sum starts
            Lane4 gl = Lane4{gainLeft, gainLeft, gainLeft, gainLeft};
            Lane4 gr = Lane4{gainRight, gainRight, gainRight, gainRight};
            if constexpr (Fading) {
                const Lane4 g = load(gains + j);
                gl = gl * g;
                gr = gr * g;
            }
            store(l + j, load(l + j) + gl * mix);
            store(r + j, load(r + j) + gr * mix);
            outputs[0] = out[3];
        }
        for (; j < n; ++j) {
            outputs[0] = SingleCycleInterpolation::read<Mode>(y, mask, static_cast<double>(reads[j]));
            const float mix = 0.0f + outputs[0];
            float gain = 1.0f;
            if constexpr (Fading)
                gain = gains[j];
            l[j] += gainLeft * gain * mix;
            r[j] += gainRight * gain * mix;
        }
    }
}

} // namespace

template <int32_t Mode, bool Unison, bool Fading>
bool SingleCycleOsc::Voice::renderKernel(Voice& voice, float* left, float* right, int32_t frames) noexcept {
    constexpr int32_t lanes = Unison ? kNumLanes : 1;
    const Halvern::Dsp::Wavetable<float>& t = *voice.table;

    float gainLeft = 0.0f;
    float gainRight = 0.0f;
    voice.computeLevelAndPan(gainLeft, gainRight);
    const float q = voice.value(kFeedback);
    const float fb = q * q * 0.5f;

    ParameterSmoother& smoother = voice.phaseSmoother;
    const bool settled = smoother.settled;
    const float target = smoother.target;
    const float coefficient = smoother.coefficient;
    float current = smoother.current;

    double phases[kNumLanes];
    double increments[kNumLanes];
    float outputs[kNumLanes];
    for (int32_t k = 0; k < kNumLanes; ++k) {
        phases[k] = voice.lanePhases[k];
        increments[k] = voice.laneIncrements[k];
        outputs[k] = voice.laneOutputs[k];
    }
    const SingleCycleKernelState state{
        t.samples(), static_cast<uint32_t>(t.mask), t.sizeAsDouble, fb, gainLeft, gainRight, phases, increments,
        outputs};

    // Per sample, every loop: the phase offset glides towards its target until it settles, and a
    // fading-in voice steps its gain.
    const auto nextPhase = [&]() noexcept {
        if (settled)
            return target;
        current = target + (current - target) * coefficient;
        return current;
    };
    const auto nextGain = [&]() noexcept {
        float gain = 1.0f;
        if constexpr (Fading) {
            gain = voice.fadeInGain;
            if (voice.fadeInRemaining > 0) {
                if (--voice.fadeInRemaining == 0)
                    voice.fadeInGain = voice.fadeInTarget;
                else
                    voice.fadeInGain += voice.fadeInStep;
            }
        }
        return gain;
    };
    if (voice.oversampledFeedback)
        singleCycleOversampledLoop<Mode, Unison>(voice, state, nextPhase, nextGain, left, right, frames);
    else if (fb != 0.0f)
        singleCycleLoop<Mode, Unison, true>(state, nextPhase, nextGain, left, right, frames);
    else if constexpr (Unison)
        singleCycleLoop<Mode, Unison, false>(state, nextPhase, nextGain, left, right, frames);
    else
        singleCycleOneLaneChunks<Mode, Fading>(state, nextPhase, nextGain, left, right, frames);

    for (int32_t k = 0; k < lanes; ++k) {
        voice.lanePhases[k] = phases[k];
        voice.laneOutputs[k] = outputs[k];
    }
    if (!settled) {
        smoother.settled = smoother.threshold > std::fabs(target - current);
        if (smoother.settled)
            current = target;
        else
            current = (current + 1e-24f) - 1e-24f;  // flush denormals
        smoother.current = current;
    }
    return true;
}

SingleCycleOsc::Voice::Kernel SingleCycleOsc::Voice::selectKernel(int32_t mode, bool unison, bool fading) noexcept {
    using namespace SingleCycleInterpolation;
    static constexpr Kernel kKernels[4][2][2] = {
        {{&renderKernel<kNone, false, false>, &renderKernel<kNone, false, true>},
         {&renderKernel<kNone, true, false>, &renderKernel<kNone, true, true>}},
        {{&renderKernel<kLinear, false, false>, &renderKernel<kLinear, false, true>},
         {&renderKernel<kLinear, true, false>, &renderKernel<kLinear, true, true>}},
        {{&renderKernel<kCubic, false, false>, &renderKernel<kCubic, false, true>},
         {&renderKernel<kCubic, true, false>, &renderKernel<kCubic, true, true>}},
        {{&renderKernel<kSixPoint, false, false>, &renderKernel<kSixPoint, false, true>},
         {&renderKernel<kSixPoint, true, false>, &renderKernel<kSixPoint, true, true>}},
    };
    return kKernels[std::clamp(mode, 0, 3)][unison ? 1 : 0][fading ? 1 : 0];
}

} // namespace Dvk::Osc
