#include "engine/modules/oscillators/SingleCycleVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/TableTaps.h"
#include "dsp/core/kernels/WideFloatLanes.h"

#include "dsp/core/kernels/EngineRandom.h"
#include "engine/modules/oscillators/SingleCycleBlockSteps.h"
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

SingleCycleOsc::Voice::Voice(SingleCycleOsc* module)
    : OscVoice(module), wideReads(Halvern::Dsp::wideLanesAvailable()), owner(*module) {}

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
    const float fastest = soundingCycles * *std::max_element(laneRatios.begin(), laneRatios.end());
    const float limit = std::min(SpectralTools::kBandLimitHz * owner.getSamplePeriod(), 0.5f);
    harmonicLimit = fastest > 0.0f ? limit / fastest : std::numeric_limits<float>::infinity();
    aboveBand = harmonicLimit < 1.0f;
}

void SingleCycleOsc::Voice::computeOutputGains(float& left, float& right) noexcept {
    computeLevelAndPan(left, right);
    if (aboveBand)
        left = right = 0.0f;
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
    soundingCycles = f * totalRatio * subFactor * owner.getSamplePeriod();
    cyclesPerSample = std::min(soundingCycles, 0.5f);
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
    tableFound = table != nullptr;
    baseIncrement = static_cast<double>(cyclesPerSample) * tableSize;
    OscVoice::noteOn(channel_, note_, velocity_);
    laneOutputs = {};
    feedbackModeChosen = false;
    oversampledFeedback = false;
    if (owner.getParameter(kRandomPhase) != 0.0f) {
        // Four draws from the engine-wide state, made also without a table.
        for (int32_t k = 0; k < kNumLanes; ++k)
            lanePhases[k] = static_cast<double>(Halvern::Dsp::randomUnipolar()) * tableSize;
    } else {
        lanePhases = {};
    }
    table = nullptr;
}

bool SingleCycleOsc::Voice::render(float** /*inputs*/, float** outputs, int32_t offset, int32_t frames) noexcept {
    WavetableDefinitionSlot::Reader reader(owner.definition);
    if (!beginBlock(reader.get()))
        return false;
    runKernel(outputs[0] + offset, outputs[1] + offset, frames);
    return true;
}

bool SingleCycleOsc::Voice::beginBlock(const WavetableDefinition* definition) noexcept {
    const size_t index = definition != nullptr ? definition->getTableIndexForNote(note, harmonicLimit) : SIZE_MAX;
    const Halvern::Dsp::Wavetable<float>* found = definition != nullptr ? definition->getTable(index) : nullptr;
    tableFound = found != nullptr;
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
        const auto highest = static_cast<float>(definition->getHighestSoundingHarmonic(index));
        oversampledFeedback = value(kFeedback) != 0.0f && 2.0f * highest > harmonicLimit;
        feedbackMix.setOutputRate(owner.getSampleRate());
        feedbackMix.clear();
        feedbackMixHalfBand.clear();
    }
    return true;
}

void SingleCycleOsc::Voice::runKernel(float* left, float* right, int32_t frames) noexcept {
    const Kernel kernel = selectKernel(interpolationMode, owner.isUnisonEnabled(), fadeInRemaining > 0);
    kernel(*this, left, right, frames);
    table = nullptr;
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
    // The phase offset holds its target throughout the block (its smoother has settled).
    bool phaseSettled;
    float phaseTarget;
    // The one-lane reads go eight samples a step (the voice's wideReads).
    bool wide;
};

// A phase (or read position) moved back into [0, size) after a step.
[[gnu::always_inline]] inline double singleCycleWrap(double x, double size) noexcept {
    if (x < 0.0)
        x += size;
    else if (x >= size)
        x -= size;
    return x;
}

// One step of a lane, as every loop takes it: the phase moves on by `increment`; the read
// position is the phase offset `shift` (cycles) plus the moved phase; both wrap into the table.
[[gnu::always_inline]] inline double singleCycleLaneStep(double& phase, double increment, float shift,
                                                         double size) noexcept {
    phase += increment;
    const double position = singleCycleWrap(static_cast<double>(shift) * size + phase, size);
    phase = singleCycleWrap(phase, size);
    return position;
}

// One sample (or sub-step) of a lane: its step, its read (kept as the lane's last output) and
// its share of the mix.
template <int32_t Mode>
[[gnu::always_inline]] inline void singleCycleLaneSample(const float* y, uint32_t mask, double size, double& phase,
                                                         double increment, float shift, float& output,
                                                         float& mix) noexcept {
    output = SingleCycleInterpolation::read<Mode>(y, mask, singleCycleLaneStep(phase, increment, shift, size));
    mix += output;
}

// The loop at the rate over the voice's lanes (four in unison). Without feedback no sample's read waits for the
// previous one's: the loop is compiled apart for that case (the same results, since phi + 0 x
// output is phi). Inlined into the kernel, as the lambda it was.
template <int32_t Mode, bool Unison, bool WithFeedback, class NextPhase, class NextGain>
[[gnu::always_inline]] inline void singleCycleLoop(const SingleCycleKernelState& s, NextPhase& nextPhase,
                                                   NextGain& nextGain, float* left, float* right,
                                                   int32_t frames) noexcept {
    constexpr int32_t lanes = Unison ? SingleCycleOsc::Voice::kNumLanes : 1;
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
        for (int32_t k = 0; k < lanes; ++k) {
            float shift = phi;
            if constexpr (WithFeedback)
                shift = phi + outputs[k] * fb;
            singleCycleLaneSample<Mode>(y, mask, size, phases[k], increments[k], shift, outputs[k], mix);
        }
        if constexpr (Unison)
            mix *= 0.25f;
        left[i] += gainLeft * gain * mix;
        right[i] += gainRight * gain * mix;
    }
}

// Feedback at four times the rate: four sub-steps per sample, each lane fed back its previous
// sub-step's output, the mix decimated in two stages.
template <int32_t Mode, bool Unison, class NextPhase, class NextGain>
[[gnu::always_inline]] inline void
singleCycleOversampledLoop(SingleCycleOsc::Voice& voice, const SingleCycleKernelState& s, NextPhase& nextPhase,
                           NextGain& nextGain, float* left, float* right, int32_t frames) noexcept {
    constexpr int32_t lanes = Unison ? SingleCycleOsc::Voice::kNumLanes : 1;
    const float fb = s.fb;
    const float* y = s.y;
    const uint32_t mask = s.mask;
    const double size = s.size;
    const float gainLeft = s.gainLeft;
    const float gainRight = s.gainRight;
    double* phases = s.phases;
    const double* increments = s.increments;
    float* outputs = s.outputs;
    if constexpr (!Unison) {
        // Without unison the last decimation takes nothing back into the recursion: the
        // recursion runs a chunk first, keeping each sample's two half-band outputs and its
        // gain, and the decimator then takes the chunk's pairs in one run (the same sums).
        constexpr int32_t kChunk = DecimatingFir::kMaxRun;
        float pairs[2 * kChunk];
        float gains[kChunk];
        float mixes[kChunk];
        for (int32_t start = 0; start < frames; start += kChunk) {
            const int32_t n = frames - start < kChunk ? frames - start : kChunk;
            for (int32_t i = 0; i < n; ++i) {
                const float phi = nextPhase();
                gains[i] = nextGain();
                float subs[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                for (int32_t sub = 0; sub < 4; ++sub)
                    singleCycleLaneSample<Mode>(y, mask, size, phases[0], 0.25 * increments[0],
                                                phi + outputs[0] * fb, outputs[0], subs[sub]);
                // The half-band stage takes the older pair first.
                pairs[2 * i] = voice.feedbackMixHalfBand.process(subs[0], subs[1]);
                pairs[2 * i + 1] = voice.feedbackMixHalfBand.process(subs[2], subs[3]);
            }
            voice.feedbackMix.processRun(pairs, mixes, n);
            for (int32_t i = 0; i < n; ++i) {
                left[start + i] += gainLeft * gains[i] * mixes[i];
                right[start + i] += gainRight * gains[i] * mixes[i];
            }
        }
        return;
    }
    for (int32_t i = 0; i < frames; ++i) {
        const float phi = nextPhase();
        const float gain = nextGain();
        float mixes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t sub = 0; sub < 4; ++sub)
            for (int32_t k = 0; k < lanes; ++k)
                singleCycleLaneSample<Mode>(y, mask, size, phases[k], 0.25 * increments[k], phi + outputs[k] * fb,
                                            outputs[k], mixes[sub]);
        // The half-band stage takes the older pair first.
        const float mixOlder = voice.feedbackMixHalfBand.process(mixes[0], mixes[1]);
        const float mixNewer = voice.feedbackMixHalfBand.process(mixes[2], mixes[3]);
        float mix = voice.feedbackMix.process(mixOlder, mixNewer);
        if constexpr (Unison)
            mix *= 0.25f;
        left[i] += gainLeft * gain * mix;
        right[i] += gainRight * gain * mix;
    }
}

// Two doubles (and their bits) and two floats in one vector each: the positions of two samples
// at once.
typedef double SingleCycleDoublePair __attribute__((vector_size(16)));
typedef int64_t SingleCycleBitsPair __attribute__((vector_size(16)));
typedef float SingleCycleFloatPair __attribute__((vector_size(8)));
typedef double SingleCycleDoubleQuad __attribute__((vector_size(32))); // AVX code only

// Lane 0's phase over n samples: moved[j] is the phase after sample j's step and before its wrap
// (what sample j's read position adds), `phase` is left wrapped after the last step; the same
// steps as singleCycleLaneStep. A step of an increment that is not negative never lowers the
// phase (a rounded sum is never below its larger term), so when the fourth step of a group
// starting at or above 0 stays below the size, no step of the group wraps: such a group runs
// its four sums with one test, any other group step by step.
[[gnu::always_inline]] inline void singleCycleAdvance(double& phase, double increment, double size, double* moved,
                                                      int32_t n) noexcept {
    int32_t j = 0;
    if (increment >= 0.0 && phase >= 0.0) { // stays so: a wrap from at or above the size lands at or above 0
        for (; j + 4 <= n; j += 4) {
            const double p1 = phase + increment;
            const double p2 = p1 + increment;
            const double p3 = p2 + increment;
            const double p4 = p3 + increment;
            if (p4 < size) {
                moved[j] = p1;
                moved[j + 1] = p2;
                moved[j + 2] = p3;
                moved[j + 3] = p4;
                phase = p4;
                continue;
            }
            for (int32_t q = 0; q < 4; ++q) {
                phase += increment;
                moved[j + q] = phase;
                phase = singleCycleWrap(phase, size);
            }
        }
    }
    for (; j < n; ++j) {
        phase += increment;
        moved[j] = phase;
        phase = singleCycleWrap(phase, size);
    }
}

// Lane 0's read positions over n samples while the phase offset holds (`offset`, its product
// with the size) and neither it, the increment nor the phase is negative. No position is then
// below 0, so a position's wrap subtracts the size where it reaches the size and +0 elsewhere
// (x - 0 is x, -0 included): the same positions as singleCycleLaneStep's. The phase runs in
// groups of four as in singleCycleAdvance, a group whose phase wraps step by step.
template <bool Wide>
[[gnu::always_inline]] inline void singleCycleSettledPositions(double& phase, double increment, double offset,
                                                               double size, float* reads, int32_t n) noexcept {
    using Pair = SingleCycleDoublePair;
    using Bits = SingleCycleBitsPair;
    const Pair sizes{size, size};
    const Pair offsets{offset, offset};
    const auto place = [&](Pair moved) noexcept {
        const Pair position = offsets + moved;
        const Pair wrap = reinterpret_cast<Pair>((position >= sizes) & reinterpret_cast<Bits>(sizes));
        return __builtin_convertvector(position - wrap, SingleCycleFloatPair);
    };
    const auto step = [&]() noexcept {
        phase += increment;
        const auto position = static_cast<float>(singleCycleWrap(offset + phase, size));
        phase = singleCycleWrap(phase, size);
        return position;
    };
    int32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const double p1 = phase + increment;
        const double p2 = p1 + increment;
        const double p3 = p2 + increment;
        const double p4 = p3 + increment;
        if (p4 < size) {
            if constexpr (Wide) {
                // The four positions in one vector: the size taken off where a position reaches
                // it, else the position as it is (the same values as the pairs' subtraction of 0).
                const SingleCycleDoubleQuad position = SingleCycleDoubleQuad{offset, offset, offset, offset} +
                                                       SingleCycleDoubleQuad{p1, p2, p3, p4};
                const SingleCycleDoubleQuad sizes4{size, size, size, size};
                const SingleCycleDoubleQuad wrapped = position >= sizes4 ? position - sizes4 : position;
                const Halvern::Dsp::FloatLanes four = __builtin_convertvector(wrapped, Halvern::Dsp::FloatLanes);
                std::memcpy(reads + j, &four, sizeof four);
            } else {
                const Halvern::Dsp::FloatLanes four =
                    __builtin_shufflevector(place(Pair{p1, p2}), place(Pair{p3, p4}), 0, 1, 2, 3);
                std::memcpy(reads + j, &four, sizeof four);
            }
            phase = p4;
            continue;
        }
        for (int32_t q = 0; q < 4; ++q)
            reads[j + q] = step();
    }
    for (; j < n; ++j)
        reads[j] = step();
}

// The four-positions-a-vector form, compiled for AVX (run only where wideLanesAvailable()).
ZORV_WIDE_LANES_TARGET void singleCycleSettledPositionsWide(double& phase, double increment, double offset,
                                                            double size, float* reads, int32_t n) noexcept {
    singleCycleSettledPositions<true>(phase, increment, offset, size, reads, n);
}

// One lane's reads and their shares of the outputs, W = 4 or 8 samples a step (F: FloatLanes or
// WideFloatLanes), one sample per vector lane, from the kept read positions (`reads`) and ramp
// gains: the same operations per sample as the one-sample loop. Returns the samples done (a
// multiple of W); `last` becomes the last of them's output.
template <class F, int32_t Mode, bool Fading>
[[gnu::always_inline]] inline int32_t singleCycleAddReads(const float* y, uint32_t mask, const float* reads,
                                                          const float* gains, float gainLeft, float gainRight,
                                                          float* l, float* r, int32_t n, float& last) noexcept {
    constexpr int32_t W = Halvern::Dsp::LanesOf<F>::kCount;
    // (No helper returns a vector here: the wide form's vectors stay inside its AVX function.)
    F gainsLeft{}, gainsRight{};
    for (int32_t k = 0; k < W; ++k) {
        gainsLeft[k] = gainLeft;
        gainsRight[k] = gainRight;
    }
    int32_t j = 0;
    for (; j + W <= n; j += W) {
        F positions, toLeft, toRight;
        std::memcpy(&positions, reads + j, sizeof positions);
        std::memcpy(&toLeft, l + j, sizeof toLeft);
        std::memcpy(&toRight, r + j, sizeof toRight);
        F out;
        SingleCycleInterpolation::readLanes<Mode>(y, mask, positions, out);
        const F mix = F{} + out; // 0 + output, as the lane sum starts
        F gl = gainsLeft;
        F gr = gainsRight;
        if constexpr (Fading) {
            F g;
            std::memcpy(&g, gains + j, sizeof g);
            gl = gl * g;
            gr = gr * g;
        }
        toLeft += gl * mix;
        toRight += gr * mix;
        std::memcpy(l + j, &toLeft, sizeof toLeft);
        std::memcpy(r + j, &toRight, sizeof toRight);
        last = out[W - 1];
    }
    return j;
}

// The eight-sample form, compiled for AVX (run only where wideLanesAvailable()).
template <int32_t Mode, bool Fading>
ZORV_WIDE_LANES_TARGET int32_t singleCycleAddReadsWide(const float* y, uint32_t mask, const float* reads,
                                                       const float* gains, float gainLeft, float gainRight,
                                                       float* l, float* r, int32_t n, float& last) noexcept {
    return singleCycleAddReads<Halvern::Dsp::WideFloatLanes, Mode, Fading>(y, mask, reads, gains, gainLeft,
                                                                           gainRight, l, r, n, last);
}

// One lane without feedback: what carries from sample to sample (the smoother, the ramp, the
// phase) runs first over a chunk and keeps each sample's read position and ramp gain (a held
// phase offset with the phase rising: singleCycleSettledPositions; else the phase offsets and
// moved phases first, the positions from them two samples at a time); the reads then go four
// samples at a time, one per vector lane (the same operations per sample, so the same values).
template <int32_t Mode, bool Fading, class NextPhase, class NextGain>
[[gnu::always_inline]] inline void singleCycleOneLaneChunks(const SingleCycleKernelState& s, NextPhase& nextPhase,
                                                            NextGain& nextGain, float* left, float* right,
                                                            int32_t frames) noexcept {
    const float* y = s.y;
    const uint32_t mask = s.mask;
    const double size = s.size;
    const float gainLeft = s.gainLeft;
    const float gainRight = s.gainRight;
    float* outputs = s.outputs;
    using Lane4 = Halvern::Dsp::FloatLanes;
    using Pair = SingleCycleDoublePair;
    constexpr int32_t kChunk = 64;
    float reads[kChunk];
    double moved[kChunk];
    float shifts[kChunk];
    float gains[kChunk]; // read only while fading
    const Pair sizes{size, size};
    const Pair zeros{0.0, 0.0};
    // The read position of sample j from its offset's product with the size (singleCycleLaneStep's
    // position: the same operations).
    const auto wrapPositions = [&](Pair position) noexcept {
        return position < zeros ? position + sizes : (position >= sizes ? position - sizes : position);
    };
    for (int32_t start = 0; start < frames; start += kChunk) {
        const int32_t n = std::min(frames - start, kChunk);
        if (!s.phaseSettled)
            for (int32_t j = 0; j < n; ++j)
                shifts[j] = nextPhase();
        if constexpr (Fading)
            for (int32_t j = 0; j < n; ++j)
                gains[j] = nextGain();
        const double offset = static_cast<double>(s.phaseTarget) * size;
        int32_t j = 0;
        if (s.phaseSettled && offset >= 0.0 && s.increments[0] >= 0.0 && s.phases[0] >= 0.0) {
            if (s.wide)
                singleCycleSettledPositionsWide(s.phases[0], s.increments[0], offset, size, reads, n);
            else
                singleCycleSettledPositions<false>(s.phases[0], s.increments[0], offset, size, reads, n);
        } else if (s.phaseSettled) {
            singleCycleAdvance(s.phases[0], s.increments[0], size, moved, n);
            const Pair offsets{offset, offset};
            for (; j + 2 <= n; j += 2) {
                Pair m;
                std::memcpy(&m, moved + j, sizeof m);
                const auto f = __builtin_convertvector(wrapPositions(offsets + m), SingleCycleFloatPair);
                std::memcpy(reads + j, &f, sizeof f);
            }
            for (; j < n; ++j)
                reads[j] = static_cast<float>(singleCycleWrap(offset + moved[j], size));
        } else {
            singleCycleAdvance(s.phases[0], s.increments[0], size, moved, n);
            for (; j + 2 <= n; j += 2) {
                SingleCycleFloatPair shift;
                std::memcpy(&shift, shifts + j, sizeof shift);
                Pair m;
                std::memcpy(&m, moved + j, sizeof m);
                const Pair offsets = __builtin_convertvector(shift, Pair) * sizes;
                const auto f = __builtin_convertvector(wrapPositions(offsets + m), SingleCycleFloatPair);
                std::memcpy(reads + j, &f, sizeof f);
            }
            for (; j < n; ++j)
                reads[j] = static_cast<float>(singleCycleWrap(static_cast<double>(shifts[j]) * size + moved[j], size));
        }
        float* l = left + start;
        float* r = right + start;
        j = s.wide ? singleCycleAddReadsWide<Mode, Fading>(y, mask, reads, gains, gainLeft, gainRight, l, r, n,
                                                           outputs[0])
                   : 0;
        j += singleCycleAddReads<Lane4, Mode, Fading>(y, mask, reads + j, gains + j, gainLeft, gainRight, l + j,
                                                      r + j, n - j, outputs[0]);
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
    voice.computeOutputGains(gainLeft, gainRight);
    const float fb = voice.feedbackGain();

    SingleCycleBlockSteps steps(voice);

    double phases[kNumLanes];
    double increments[kNumLanes];
    float outputs[kNumLanes];
    for (int32_t k = 0; k < kNumLanes; ++k) {
        phases[k] = voice.lanePhases[k];
        increments[k] = voice.laneIncrements[k];
        outputs[k] = voice.laneOutputs[k];
    }
    const SingleCycleKernelState state{t.samples(), static_cast<uint32_t>(t.mask), t.sizeAsDouble, fb, gainLeft,
                                       gainRight, phases, increments, outputs, steps.settled, steps.target,
                                       voice.wideReads};

    // Per sample, every loop: the phase offset glides towards its target until it settles, and a
    // fading-in voice steps its gain.
    const auto nextPhase = [&]() noexcept { return steps.nextPhase(); };
    const auto nextGain = [&]() noexcept { return steps.nextGain<Fading>(); };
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
    steps.finish();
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
