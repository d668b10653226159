#include "engine/modules/oscillators/QuillavenVoice.h"

#include <algorithm>
#include <cmath>

#include "engine/modules/oscillators/QuillavenLanes.h"
#include "framework/core/TuningScale.h"

namespace Dvk::Osc {

using namespace Quillaven;

void QuillavenOsc::Voice::ParameterSmoother::setTarget(float v) noexcept {
    target = v;
    const double distance = std::fabs(static_cast<double>(v) - static_cast<double>(current)) * 0.002;
    threshold = distance > 1e-6 ? static_cast<float>(distance) : 1e-6f;
    settled = v == current;
}

void QuillavenOsc::Voice::ParameterSmoother::settleAtBlockEnd() noexcept {
    if (!settled)
        settled = threshold > std::fabs(target - current);
    if (settled)
        current = target;
    else
        current = (current + 1e-24f) - 1e-24f; // flush denormals
}

QuillavenOsc::Voice::Voice(QuillavenOsc* module) : OscVoice(module), owner(*module) {
    filter1Settings.type = 3;
    filter1Settings.drive = 2.0;
    filter1Settings.nonlinear = true;
    filter1Settings.gainCompensation = 0.5;
    filter2Settings.type = 12;
    filter2Settings.drive = 2.0;
    filter2Settings.nonlinear = false;
    filter2Settings.gainCompensation = 0.5;
    kernel = selectKernel(false, 1);
    applySampleRate();
}

void QuillavenOsc::Voice::applySampleRate() noexcept {
    const float rate = owner.getSampleRate();
    feedback = feedbackCoefficient(rate, kVoiceFeedbackK);
    filter1.reset(rate);
    filter2.reset(rate);
    svf.clear();
    ladder.clear();
}

void QuillavenOsc::Voice::applyAllParameters() noexcept {
    applySampleRate();
    OscVoice::applyAllParameters();
}

float QuillavenOsc::Voice::smoothingCoefficient(float ms) const noexcept {
    if (!(ms > 0.0f))
        return 0.0f;
    return std::exp(-6.2831855f / (ms * 0.001f * owner.getSampleRate() * static_cast<float>(oversampling)));
}

void QuillavenOsc::Voice::start() noexcept {
    hiq = owner.isHiq();
    configuredOversampling = owner.getOversampling();
    oversampling = configuredOversampling;
    oversamplingReciprocal = 1.0f / static_cast<float>(oversampling);
    baseIncrement = 0.0f;
    baseIncrementReciprocal = 1.0f;
    for (HalfBandDecimator& d : decimators) d.clear();
    lastOsc2 = 0.0f;
    const float rate = owner.getSampleRate();
    dcCoefficient = rate > 0.0f ? std::exp(-6.2831855f * kDcBlockHz / rate) : 0.0f;
    OscVoice::start();
}

void QuillavenOsc::Voice::noteOn(int32_t channel_, int32_t note_, int32_t velocity_) noexcept {
    OscVoice::noteOn(channel_, note_, velocity_);
    osc1.reset();
    osc2.reset();
    triangle1 = 0.0f;
    triangle2 = 0.0f;
    dcLastIn = 0.0f;
    dcLastOut = 0.0f;
    if (oversampling != configuredOversampling) // the last note ran at two sub-steps: back to one
        setSubSteps(configuredOversampling);
    kernel = selectKernel(hiq, oversampling);
    decimationChosen = false;
    steepDecimation = false;
    const float levelCoefficient = smoothingCoefficient(owner.getLevelSmoothingTimeMs());
    for (int32_t k = kSquare1; k < kNumSmoothers; ++k) smoothers[k].snap(levelCoefficient);
    const float frequencyCoefficient = smoothingCoefficient(owner.getFrequencySmoothingTimeMs());
    smoothers[kIncrement1].snap(frequencyCoefficient);
    smoothers[kIncrement2].snap(frequencyCoefficient);
}

void QuillavenOsc::Voice::setSubSteps(int32_t n) noexcept {
    // The increments scale by the ratio of the sub-step counts (a power of two: exact); the
    // smoothing coefficients follow the sub-step rate.
    const float scale = static_cast<float>(oversampling) / static_cast<float>(n);
    oversampling = n;
    oversamplingReciprocal = 1.0f / static_cast<float>(n);
    baseIncrement *= scale;
    baseIncrementReciprocal /= scale;
    for (ParameterSmoother* increment : {&smoothers[kIncrement1], &smoothers[kIncrement2]}) {
        increment->current *= scale;
        increment->target *= scale;
        increment->threshold *= scale;
        increment->coefficient = smoothingCoefficient(owner.getFrequencySmoothingTimeMs());
    }
    const float levelCoefficient = smoothingCoefficient(owner.getLevelSmoothingTimeMs());
    for (int32_t k = kSquare1; k < kNumSmoothers; ++k) smoothers[k].coefficient = levelCoefficient;
}

double QuillavenOsc::Voice::cutoffOf(float v) const noexcept {
    const double hz = Halvern::TuningScale::getDefault().getFrequency(127.0f * v);
    // tan() of the prewarp stays below Nyquist whatever a preset or modulation holds.
    return std::min(hz, static_cast<double>(kMaxCutoffShare * owner.getSampleRate()));
}

void QuillavenOsc::Voice::handleParameterChange(int32_t index, float v) noexcept {
    OscVoice::handleParameterChange(index, v);
    switch (index) {
    case kSemitones1:
    case kCents1:
    case kFine1: pitchDirty1 = true; break;
    case kSemitones2:
    case kCents2:
    case kFine2: pitchDirty2 = true; break;
    case kSquareLevel1: smoothers[kSquare1].setTarget(v); break;
    case kSawLevel1: smoothers[kSaw1].setTarget(v); break;
    case kTriangleLevel1: smoothers[kTriangle1].setTarget(v); break;
    case kSineLevel1: smoothers[kSine1].setTarget(v); break;
    case kSquareLevel2: smoothers[kSquare2].setTarget(v); break;
    case kSawLevel2: smoothers[kSaw2].setTarget(v); break;
    case kTriangleLevel2: smoothers[kTriangle2].setTarget(v); break;
    case kSineLevel2: smoothers[kSine2].setTarget(v); break;
    case kNegSaw1: sawSign1 = v > 0.5f ? 1.0f : -1.0f; break;
    case kNegSaw2: sawSign2 = v > 0.5f ? 1.0f : -1.0f; break;
    case kLinearFm: linearFm = v > 0.5f; break;
    case kCutoff1: filter1Settings.cutoff = cutoffOf(v); break;
    case kCutoff2: filter2Settings.cutoff = cutoffOf(v); break;
    case kRes1: filter1Settings.q = std::clamp(9.0 * v + 1.0, 1.0, 10.0); break;
    case kRes2: filter2Settings.q = std::clamp(9.0 * v + 1.0, 1.0, 10.0); break;
    case kNoiseColor: noiseColour = std::clamp(static_cast<int32_t>(std::nearbyint(2.0f * std::clamp(v, 0.0f, 1.0f))), 0, 2); break;
    default: break; // the mix levels are read at each block start
    }
}

void QuillavenOsc::Voice::setTrackedNote(float pitch) noexcept {
    const float f = getTuningScale().getFrequency(pitch + glideOffset + getChannelControllerValue());
    // One period spans 2 phase units; each of the N sub-steps advances 1/N of a sample's share.
    const float base = 2.0f * f * totalRatio * owner.getSamplePeriod() * oversamplingReciprocal;
    baseIncrement = base;
    baseIncrementReciprocal = base != 0.0f ? 1.0f / base : 1.0f;
    smoothers[kIncrement1].setTarget(base * pitchRatio1);
    smoothers[kIncrement2].setTarget(base * pitchRatio2);
}

void QuillavenOsc::Voice::updateOscillatorPitch(int32_t first, float& ratio, ParameterSmoother& increment) noexcept {
    const float semitones =
        (value(first + 1) - 0.5f) * 2.0f + (value(first) - 0.5f) * 120.0f + (value(first + 2) - 0.5f) * 0.02f;
    ratio = Halvern::TuningScale::getDefault().getPitchRatio(semitones);
    increment.setTarget(ratio * baseIncrement);
}

void QuillavenOsc::Voice::chooseDecimation() noexcept {
    if (decimationChosen)
        return;
    decimationChosen = true;
    // Cycles per output sample of the faster oscillator: an increment of 2 is one period.
    const float fastest =
        0.5f * static_cast<float>(oversampling) * std::max(smoothers[kIncrement1].target, smoothers[kIncrement2].target);
    steepDecimation = fastest > kSteepDecimationShare;
    if (steepDecimation && oversampling == 1) {
        // One sub-step would let the shapers' partials above half the rate fold back (some
        // 40 dB under the fundamental at C7): such a note runs at two, like the two-step
        // kernel, through the steep decimation.
        setSubSteps(2);
        kernel = selectKernel(hiq, 2);
    }
    for (DecimatingFir& d : steepDecimators) {
        d.setOutputRate(owner.getSampleRate());
        d.clear();
    }
}

bool QuillavenOsc::Voice::render(float** /*inputs*/, float** outputs, int32_t offset, int32_t frames) noexcept {
    chooseDecimation();
    return kernel(*this, outputs[0] + offset, outputs[1] + offset, frames);
}

namespace {

// Whether a level smoother stands at 0 for the whole block.
bool quillavenSilent(const QuillavenOsc::Voice::ParameterSmoother& s) noexcept {
    return s.settled && s.target == 0.0f;
}

// The generators an oscillator needs for the block (Quillaven::Part).
unsigned quillavenParts(const QuillavenOsc::Voice::ParameterSmoother* s, int32_t square, int32_t saw, int32_t triangle,
                        int32_t sine, float preSine) noexcept {
    unsigned parts = 0;
    if (!quillavenSilent(s[saw]))
        parts |= kSawPart;
    if (!quillavenSilent(s[square]) || !quillavenSilent(s[triangle]))
        parts |= kSquarePart;
    if (!quillavenSilent(s[sine]) || preSine != 0.0f)
        parts |= kSinePart;
    return parts;
}

using QuillavenMix = QuillavenOsc::Voice::Mix;

// The sub-steps of one output sample of each oscillator (o1, o2) decimated to the rate (a, b):
// through the half-band stages, or with the steep decimation through that filter for the last
// 2:1 stage. Inlined into the kernel, as the code it was, so the local decimators stay there.
template <int32_t N>
[[gnu::always_inline]] inline void quillavenDecimate(QuillavenOsc::Voice& v, HalfBandDecimator (&decimators)[4],
                                                     bool steep, const float (&o1)[N], const float (&o2)[N], float& a,
                                                     float& b) noexcept {
    a = o1[0];
    b = o2[0];
    if constexpr (N == 2) {
        if (steep) {
            DecimatingFir::processPair(v.steepDecimators[0], o1[0], o1[1], a, v.steepDecimators[1], o2[0], o2[1], b);
        } else {
            a = decimators[1].process(o1[0], o1[1]);
            b = decimators[3].process(o2[0], o2[1]);
        }
    } else if constexpr (N == 4) {
        if (steep) {
            // The first stage takes the older pair first.
            const float a0 = decimators[1].process(o1[0], o1[1]);
            const float a1 = decimators[1].process(o1[2], o1[3]);
            const float b0 = decimators[3].process(o2[0], o2[1]);
            const float b1 = decimators[3].process(o2[2], o2[3]);
            DecimatingFir::processPair(v.steepDecimators[0], a0, a1, a, v.steepDecimators[1], b0, b1, b);
        } else {
            a = decimate4(decimators[1], decimators[0], o1[0], o1[1], o1[2], o1[3]);
            b = decimate4(decimators[3], decimators[2], o2[0], o2[1], o2[2], o2[3]);
        }
    }
}

// One output sample before the DC blocker: the oscillators (a, b), their ring product and the
// noise through the state-variable filter and the ladder, mixed with the pre-filter sines and
// ring. Inlined into the kernel with the filters' local states.
[[gnu::always_inline]] inline float quillavenFilterAndMix(QuillavenOsc::Voice& v, const QuillavenMix& m,
                                                          StateVariableRun& svf, LadderRun& ladder, bool noisy, float a,
                                                          float b, float sine1, float sine2) noexcept {
    const float ring = a * b;
    const float noiseSample = noisy ? nextNoise(v.noise, v.noiseColour) : 0.0f;
    const float pre = noiseSample * m.noiseIn + (ring * m.ringOut + (b * m.osc2Out + a * m.osc1Out));
    const SvfOutputs f1 = svf.process(0.5 * static_cast<double>(pre));
    const double mix1 = f1.highPass * m.hipass1Out + f1.lowPass * m.lowpass1Out;
    const double bp = f1.bandPass;
    const double y2 = ladder.process(bp * m.bandPassIn + (mix1 * m.notchIn + static_cast<double>(pre) * m.preMixIn));
    return ring * m.preRing +
           (sine2 * m.preSine2 +
            (sine1 * m.preSine1 + static_cast<float>(y2 * m.lowpass2Out + (bp * m.bandpass1Out + mix1))));
}

// The block's end for the generators: the lanes' phases back into the oscillators (with the
// increments of the last sub-step, or their own when none stepped) and the smoothers settled.
[[gnu::always_inline]] inline void quillavenEndGenerators(QuillavenOsc::Voice& v, GeneratorLanes& lanes, bool stepped,
                                                          FloatLanes increment, FloatLanes sineIncrement) noexcept {
    using Voice = QuillavenOsc::Voice;
    if (stepped)
        lanes.store(v.osc1, v.osc2, increment, sineIncrement);
    else
        lanes.store(
            v.osc1, v.osc2,
            FloatLanes{v.osc1.saw.increment, v.osc1.square.increment, v.osc2.saw.increment, v.osc2.square.increment},
            FloatLanes{v.osc1.sine.increment, v.osc2.sine.increment, 0.0f, 0.0f});
    for (int32_t k : {Voice::kIncrement1, Voice::kSquare1, Voice::kSaw1, Voice::kTriangle1, Voice::kSine1,
                      Voice::kIncrement2, Voice::kSquare2, Voice::kSaw2, Voice::kTriangle2, Voice::kSine2})
        v.smoothers[k].settleAtBlockEnd();
}

} // namespace

QuillavenOsc::Voice::Block QuillavenOsc::Voice::beginBlock() noexcept {
    Block block{};
    computeLevelAndPan(block.gainLeft, block.gainRight);
    if (pitchDirty1) {
        updateOscillatorPitch(kSemitones1, pitchRatio1, smoothers[kIncrement1]);
        pitchDirty1 = false;
    }
    if (pitchDirty2) {
        updateOscillatorPitch(kSemitones2, pitchRatio2, smoothers[kIncrement2]);
        pitchDirty2 = false;
    }
    filter1.setParameters(filter1Settings);
    filter2.setParameters(filter2Settings);
    svf.take(filter1, filter1Settings.nonlinear);
    ladder.take(filter2);

    block.fm = 3.1415927f * value(kFm);
    block.mix = Mix{value(kOsc1Out),         value(kOsc2Out),
                    value(kRingModOut),      value(kLowpass1Out),
                    value(kHipass1Out),      value(kBandpassInvert) > 0.5f ? -value(kBandpass1Out) : value(kBandpass1Out),
                    value(kLowpass2Out),     value(kPreFilterSine1),
                    value(kPreFilterSine2),  value(kPreFilterRingMod),
                    value(kFilter2PreMixIn), value(kFilter2BandPassIn),
                    value(kFilter2NotchIn),  value(kPreFilterNoise)};
    block.pmAmount = linearFm ? block.fm : 0.0f;
    block.fmAmount = linearFm ? 0.0f : block.fm;
    block.parts1 = quillavenParts(smoothers, kSquare1, kSaw1, kTriangle1, kSine1, block.mix.preSine1);
    block.parts2 = quillavenParts(smoothers, kSquare2, kSaw2, kTriangle2, kSine2, block.mix.preSine2);
    block.noisy = block.mix.noiseIn != 0.0f;
    block.settled = true;
    for (const ParameterSmoother& each : smoothers) block.settled = block.settled && each.settled;
    return block;
}

template <bool Hiq, int32_t N>
bool QuillavenOsc::Voice::renderKernel(Voice& v, float* left, float* right, int32_t frames) noexcept {
    const Block block = v.beginBlock();
    const float gainLeft = block.gainLeft;
    const float gainRight = block.gainRight;
    // The filters' recursions and the other per-sample states run on local copies for the block,
    // kept in registers (stored through the voice, the outputs' float stores would force them
    // back to memory each sample: the compiler cannot tell the buffers from the voice's floats).
    StateVariableRun svf = v.svf;
    LadderRun ladder = v.ladder;
    HalfBandDecimator decimators[4] = {v.decimators[0], v.decimators[1], v.decimators[2], v.decimators[3]};
    float triangle1 = v.triangle1, triangle2 = v.triangle2, lastOsc2 = v.lastOsc2;
    float dcLastIn = v.dcLastIn, dcLastOut = v.dcLastOut;

    const float fm = block.fm;
    const QuillavenMix mix = block.mix;
    const float pmAmount = block.pmAmount;
    const float fmAmount = block.fmAmount;
    const float c = v.feedback;
    const float dcCoefficient = v.dcCoefficient;
    ParameterSmoother* s = v.smoothers;
    const unsigned parts1 = block.parts1;
    const unsigned parts2 = block.parts2;
    const bool noisy = block.noisy;
    const bool steep = v.steepDecimation;

    // The generators in vectors (QuillavenLanes.h); with every smoother settled their inputs
    // stand still for the block, and without FM oscillator 1 takes no modulation at all.
    GeneratorLanes lanes;
    lanes.load(v.osc1, v.osc2, parts1, parts2);
    const bool settled = block.settled;
    const bool modulated = fm != 0.0f;
    constexpr IntLanes kFirst{-1, -1, 0, 0};
    constexpr IntLanes kFirstSine{-1, 0, 0, 0};
    const FloatLanes pmLanes{pmAmount, pmAmount, pmAmount, pmAmount};
    const FloatLanes fmLanes{fmAmount, fmAmount, fmAmount, fmAmount};
    FloatLanes increment{}, sineIncrement{}, levels{};
    float sinLevel1 = 0.0f, sinLevel2 = 0.0f, triLevel1 = 0.0f, triLevel2 = 0.0f;
    // Each smoother steps once per sub-step (settled ones give their targets).
    const auto stepSmoothers = [&]() noexcept {
        const float inc1 = s[kIncrement1].step();
        const float inc2 = s[kIncrement2].step();
        // OscillatorState::setIncrement's limits.
        const auto limit = [](float x) noexcept { return std::min(x, 0.5f); };
        increment = FloatLanes{limit(inc1), limit(inc1), limit(inc2), limit(inc2)};
        sineIncrement = FloatLanes{limit(0.5f * inc1), limit(0.5f * inc2), 0.0f, 0.0f};
        const float square1 = s[kSquare1].step();
        const float saw1 = s[kSaw1].step();
        triLevel1 = 2.0f * s[kTriangle1].step();
        sinLevel1 = s[kSine1].step();
        const float square2 = s[kSquare2].step();
        const float saw2 = s[kSaw2].step();
        triLevel2 = 2.0f * s[kTriangle2].step();
        sinLevel2 = s[kSine2].step();
        levels = FloatLanes{saw1 * v.sawSign1, square1, saw2 * v.sawSign2, square2};
    };
    if (settled)
        stepSmoothers();
    const bool squares1 = (parts1 & kSquarePart) != 0;
    const bool squares2 = (parts2 & kSquarePart) != 0;

    for (int32_t i = 0; i < frames; ++i) {
        float o1[N];
        float o2[N];
        FloatLanes sines{};
        for (int32_t n = 0; n < N; ++n) {
            if (!settled)
                stepSmoothers();
            FloatLanes modulation{}, offset{}, sineModulation{}, sineOffset{};
            if (modulated) {
                const FloatLanes m{lastOsc2, lastOsc2, lastOsc2, lastOsc2};
                modulation = maskLanes(pmLanes * m, kFirst);
                offset = maskLanes(fmLanes * m, kFirst);
                sineModulation = maskLanes(pmLanes * m, kFirstSine);
                sineOffset = maskLanes(fmLanes * m, kFirstSine);
            }
            const FloatLanes y = lanes.step<Hiq>(increment, sineIncrement, offset, modulation, sineOffset,
                                                 sineModulation, c, sines);
            if (squares1)
                triangle1 = (1.0f - increment[1]) * triangle1 + increment[1] * y[1];
            if (squares2)
                triangle2 = (1.0f - increment[3]) * triangle2 + increment[3] * y[3];
            const FloatLanes p = y * levels;
            o1[n] = (p[0] + p[1]) + sines[0] * sinLevel1 + triangle1 * triLevel1;
            o2[n] = (p[2] + p[3]) + sines[1] * sinLevel2 + triangle2 * triLevel2;
            lastOsc2 = o2[n];
        }
        float a = 0.0f;
        float b = 0.0f;
        quillavenDecimate<N>(v, decimators, steep, o1, o2, a, b);
        const float raw = quillavenFilterAndMix(v, mix, svf, ladder, noisy, a, b, sines[0], sines[1]);
        // The DC blocker: the waveforms carry a mean of their own (the feedback-bent square, its
        // integrated triangle, the filters), without which the voice's output sits off zero.
        const float out = raw - dcLastIn + dcCoefficient * dcLastOut;
        dcLastIn = raw;
        dcLastOut = out;
        const float gain = v.nextFadeInGain();
        left[i] += gainLeft * gain * out;
        right[i] += gainRight * gain * out;
    }
    v.svf = svf;
    v.ladder = ladder;
    for (int32_t k = 0; k < 4; ++k) v.decimators[k] = decimators[k];
    v.triangle1 = triangle1;
    v.triangle2 = triangle2;
    v.lastOsc2 = lastOsc2;
    v.dcLastIn = dcLastIn;
    v.dcLastOut = dcLastOut;
    // The smoothers stepped (and the increments are the last sub-step's) when settled or with frames.
    quillavenEndGenerators(v, lanes, settled || frames > 0, increment, sineIncrement);
    v.dcLastOut = (v.dcLastOut + 1e-24f) - 1e-24f; // flush denormals of the decaying blocker
    return true;
}

QuillavenOsc::Voice::Kernel QuillavenOsc::Voice::selectKernel(bool hiqOn, int32_t n) noexcept {
    static constexpr Kernel kKernels[2][3] = {
        {&renderKernel<false, 1>, &renderKernel<false, 2>, &renderKernel<false, 4>},
        {&renderKernel<true, 1>, &renderKernel<true, 2>, &renderKernel<true, 4>},
    };
    // Only 1, 2 and 4 sub-steps exist; any other factor falls back to one sub-step.
    const int32_t column = n == 4 ? 2 : (n == 2 ? 1 : 0);
    return kKernels[hiqOn ? 1 : 0][column];
}

} // namespace Dvk::Osc
