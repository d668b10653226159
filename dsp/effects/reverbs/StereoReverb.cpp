#include "dsp/effects/reverbs/StereoReverb.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/AllpassCrossover.h"
#include "dsp/core/helpers/ReverbPrepare.h"
#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/FloatLanesMemory.h"
#include "dsp/effects/reverbs/StereoReverbRuns.h"

namespace Vantor::Q6Z {

namespace {

using Halvern::Dsp::loadLanes;
using Halvern::Dsp::storeLanes;

constexpr const char* kStereoReverbERTypes = "Off|Booth|Club|Room|Small Chamber|Medium Chamber|Large Chamber|"
                                             "Small Studio|Large Studio|Scoring Stage|Philharmonic|Concert Hall|"
                                             "Church|Opera House|Vintage 1|Vintage 2";

const xrParameterTypeExp kStereoReverbLowCutType("Hz", "%.0f", 1.0f, 1000.0f);
const xrParameterTypeSquared kStereoReverbDelayType("%.0f", "ms", 0, 0, true, 0.0f, 250.0f);
const xrParameterTypePercent kStereoReverbPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiPercent kStereoReverbBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeExp kStereoReverbFreqHighType("Hz", nullptr, 2000.0f, 20000.0f);
const xrParameterTypeExp kStereoReverbFreqLowType("Hz", nullptr, 20.0f, 2000.0f);
const StereoReverb::xrParameterTypeW2RevT kStereoReverbTimeType;

const xrParameterTypeString& stereoReverbERTypeType() {
    static const xrParameterTypeString type(kStereoReverbERTypes, -1);
    return type;
}

// The table every instance shares; "PTCC" rewrites the Mix default in it.
xrParameterEntry* stereoReverbTable() {
    static xrParameterEntry rows[StereoReverb::kNumParameters] = {
        {"LowCut", "Low Cut", &kStereoReverbLowCutType, nullptr, 0, 0, 0.0f, 0},
        {"PreDelay", "Pre-Delay", &kStereoReverbDelayType, nullptr, 0, 0, 0.0f, 0},
        {"ERGain", "ER/Tail Mix", &kStereoReverbPercent, nullptr, 0, 0, 0.5f, 0},
        {"RoomSize", "Room Size", &kStereoReverbPercent, nullptr, 0, 0, 1.0f, 0},
        {"RTimeMain", "Time", &kStereoReverbTimeType, nullptr, 0, 0, 0.5f, 0},
        {"RTimeHigh", "Time High", &kStereoReverbBiPercent, nullptr, 0, 0, 0.5f, 0},
        {"RTFreqHigh", "Freq High", &kStereoReverbFreqHighType, nullptr, 0, 0, 0.5f, 0},
        {"HighCut", "High Cut", &sharedHighCutType(), nullptr, 0, 0, 0.75f, 0},
        {"Mix", "Mix", &kStereoReverbPercent, nullptr, 0, 0, 0.5f, 0},
        {"InWidth", "Input Width", &kStereoReverbBiPercent, nullptr, 0, 0, 0.5f, 0},
        {"ERType", "ER Type", &stereoReverbERTypeType(), nullptr, 0, 0, 0.0f, 0},
        {"ERSpread", "ER Length", &kStereoReverbPercent, nullptr, 0, 0, 1.0f, 0},
        {"ReverbDelay", "Reverb Delay", &kStereoReverbDelayType, nullptr, 0, 0, 0.0f, 0},
        {"Density", "Density", &kStereoReverbPercent, nullptr, 0, 0, 1.0f, 0},
        {"Ambience", "Ambience", &kStereoReverbPercent, nullptr, 0, 0, 0.0f, 0},
        {"RTimeLow", "Time Low", &kStereoReverbBiPercent, nullptr, 0, 0, 0.5f, 0},
        {"RTFreqLow", "Freq Low", &kStereoReverbFreqLowType, nullptr, 0, 0, 0.5f, 0},
        {"OutWidth", "Output Width", &kStereoReverbBiPercent, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

// Four frames of a stereo recursion that runs frame by frame with both channels side by side
// (`tick` takes and answers left in lane 0, right in lane 1; lanes 2 and 3 run along unread):
// the channels' four samples paired (l0, r0, l1, r1) and (l2, r2, l3, r3) on the way in, the
// answers split back into the channels' four samples.
template <class Tick>
[[gnu::always_inline]] inline void tickFourFramesPaired(Halvern::Dsp::FloatLanes l, Halvern::Dsp::FloatLanes r,
                                                        Tick& tick, Halvern::Dsp::FloatLanes& outL,
                                                        Halvern::Dsp::FloatLanes& outR) noexcept {
    using Halvern::Dsp::FloatLanes;
    const FloatLanes x01 = __builtin_shufflevector(l, r, 0, 4, 1, 5);
    const FloatLanes x23 = __builtin_shufflevector(l, r, 2, 6, 3, 7);
    const FloatLanes y0 = tick(x01);
    const FloatLanes y1 = tick(__builtin_shufflevector(x01, x01, 2, 3, 2, 3));
    const FloatLanes y2 = tick(x23);
    const FloatLanes y3 = tick(__builtin_shufflevector(x23, x23, 2, 3, 2, 3));
    const FloatLanes y01 = __builtin_shufflevector(y0, y1, 0, 1, 4, 5);
    const FloatLanes y23 = __builtin_shufflevector(y2, y3, 0, 1, 4, 5);
    outL = __builtin_shufflevector(y01, y23, 0, 2, 4, 6);
    outR = __builtin_shufflevector(y01, y23, 1, 3, 5, 7);
}

} // namespace

// ---- the effect ---------------------------------------------------------------------------------

StereoReverb::StereoReverb(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : Q6Effect(parent_, stream_), wide(StereoReverbRuns::wideAvailable()) {
    setParameterTable(stereoReverbTable(), kNumParameters, kNumParameters);
}

void StereoReverb::setWideLoops(bool on) noexcept {
    wide = on && StereoReverbRuns::wideAvailable();
    reflections.setWideRuns(on);
    tank.setWidePasses(on);
}

StereoReverb::~StereoReverb() = default;

bool StereoReverb::setProperty(uint64_t id, const void*, int64_t) {
    if (id == kResetProperty) {
        resetRequested.store(true, std::memory_order_release);
        return true;
    }
    if (id == static_cast<uint64_t>(fourCharCode("PTCC"))) {
        stereoReverbTable()[kMix].defaultValue = 1.0f;
        setParameter(kMix, 1.0f);
        return true;
    }
    if (id == static_cast<uint64_t>(fourCharCode("Q6zz"))) {
        if (values[kTime] > 0.7f)
            tank.setDecayTime(0.7f);
        if (values[kTimeLow] > 0.5f)
            tank.setDecayLow(0.5f);
        if (values[kTimeHigh] > 0.5f)
            tank.setDecayHigh(0.5f);
        return true;
    }
    return false;
}

float StereoReverb::plain(int64_t index) const noexcept {
    const xrParameterEntry* row = getParameterInfo(index);
    return row != nullptr && row->type != nullptr ? row->type->normalisedToPlain(values[index]) : values[index];
}

void StereoReverb::setParameter(int64_t index, float x) noexcept {
    if (index < 0 || index >= kNumParameters)
        return;
    Q6Effect::setParameter(index, x);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index) {
    case kLowCut: lowCutTarget = x < 0.001f ? 0.0f : plain(kLowCut) / rate; break;
    case kPreDelay: reflections.setPreDelay(x * x); break;
    case kERGain:
        er.target = reverbBlend(x);
        tail.target = reverbBlend(1.0f - x);
        break;
    case kRoomSize: tank.setRoomSize(x); break;
    case kTime: tank.setDecayTime(x); break;
    case kTimeHigh: tank.setDecayHigh(x); break;
    case kFreqHigh: tank.setHighCrossover(2.0f * plain(kFreqHigh) / rate); break;
    case kHighCut:
        highCutC = static_cast<float>(allpassWarp(static_cast<double>(2.0f * plain(kHighCut) / rate)));
        highCutGain = (1.0f - highCutC) * 0.5f;
        break;
    case kMix:
        dry.target = reverbBlend(x);
        wet.target = reverbBlend(1.0f - x);
        break;
    case kInWidth: inputWidth = widthGains(x); break;
    case kERType: {
        const xrParameterEntry* row = getParameterInfo(kERType);
        reflections.setType(row != nullptr && row->type != nullptr ? row->type->normalisedToIndex(x) : 0);
        break;
    }
    case kERSpread: reflections.setSpread(x); break;
    case kReverbDelay: reflections.setReverbDelay(x * x); break;
    case kDensity: tank.setDensity(x); break;
    case kAmbience: tank.setAmbience(x); break;
    case kTimeLow: tank.setDecayLow(x); break;
    case kFreqLow: tank.setLowCrossover(2.0f * plain(kFreqLow) / rate); break;
    case kOutWidth: outputWidth = widthGains(x); break;
    default: break;
    }
}

bool StereoReverb::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    growScratchBuffers(scratch, capacity, stream_);
    reflections.setSampleRate(false, rate);
    tank.setSampleRate(rate);
    // The tail spans the reflection line before the 200 ms of the base: with up to 0.5 s of
    // pre-delay and reverb delay nothing comes out for a while, and a 200 ms tail would stop the
    // effect before the delayed sound arrived (it would never be heard).
    tailLength = static_cast<int64_t>(0.2f * rate) + reflections.line(0).getLength();
    applyWithoutFades(reflections, tank, [this] {
        for (int64_t i = 0; i < kNumParameters; ++i)
            setParameter(i, values[i]);
    });
    for (Ramp* ramp : {&er, &tail, &dry, &wet})
        ramp->value = ramp->target;
    lowCutFilter.reset();
    lowCutFilter.setMode(6);
    // The high-cut states start from silence (a NaN of an earlier block must not survive).
    highCutPrevious[0] = highCutPrevious[1] = 0.0f;
    highCutOut[0] = highCutOut[1] = 0.0f;
    lowCutSmoothed = lowCutTarget;
    lowCutApplied = std::numeric_limits<float>::quiet_NaN();
    updateInterval = std::max(1, static_cast<int32_t>(rate * 0.001f + 0.5f));
    updateCountdown = 1;
    return true;
}

void StereoReverb::clearAll() noexcept {
    reflections.clear();
    tank.clear();
    for (std::vector<float>& buffer : scratch)
        std::fill(buffer.begin(), buffer.end(), 0.0f);
    highCutPrevious[0] = highCutPrevious[1] = 0.0f;
    highCutOut[0] = highCutOut[1] = 0.0f;
}

void StereoReverb::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // Looked at before it is taken: the exchange is a locked instruction, paid only when a reset
    // was asked for.
    if (resetRequested.load(std::memory_order_relaxed) && resetRequested.exchange(false, std::memory_order_acq_rel))
        clearAll();
    if (status != nullptr) {
        if (!continueTail(*status, frames)) {
            *status |= kOutputSilent;
            if (!reflections.hasPendingChange() && !tank.hasPendingChange())
                return;
        }
        *status &= ~kOutputSilent;
    }
    if (frames > capacity) {
        // Longer than the buffers hold (or never prepared): silence.
        for (int c = 0; c < 2; ++c)
            std::fill(outputs[c] + offset, outputs[c] + offset + frames, 0.0f);
    } else {
        render(inputs, outputs, std::max(0, frames), offset);
    }
    if (status != nullptr)
        keepTailWhileSounding(*status, outputs, frames, offset, tailCounter, tailLength);
}

void StereoReverb::lowCutRun(const float* inL, const float* inR, float* s1, float* s2, int n) noexcept {
    // Another mode than the reverb's own high-pass (6), frame by frame.
    for (int i = 0; i < n; ++i) {
        const float l = lowCutFilter.tick(0, inL[i]) * 0.5f;
        const float r = lowCutFilter.tick(1, inR[i]) * 0.5f;
        s1[i] = inputWidth.diagonal * l + inputWidth.cross * r;
        s2[i] = inputWidth.cross * l + inputWidth.diagonal * r;
    }
}

bool StereoReverb::cutoffStep() noexcept {
    if (--updateCountdown > 0)
        return false;
    updateCountdown = updateInterval;
    lowCutSmoothed += (lowCutTarget - lowCutSmoothed) * 0.01f;
    return true;
}

void StereoReverb::lowCut(const float* inL, const float* inR, float* s1, float* s2, int frames) noexcept {
    // The cutoff glides once a millisecond (cutoffStep): the frames up to the next step run at the
    // filter's present coefficients.
    if (lowCutFilter.mode() != 6) {
        for (int i = 0; i < frames;) {
            if (cutoffStep()) {
                lowCutFilter.setCutoffAndResonance(lowCutSmoothed, 0.0f);
                lowCutApplied = std::numeric_limits<float>::quiet_NaN();
            }
            const int run = std::min(frames - i, static_cast<int>(updateCountdown));
            updateCountdown -= run - 1;
            lowCutRun(inL + i, inR + i, s1 + i, s2 + i, run);
            i += run;
        }
        return;
    }
    // The filter's high-pass step (its mode 6 answers the smoothed high-pass accumulator): the
    // inputs summed with the ones before along time, the steps frame by frame with both channels
    // side by side, the halves and the input width along time (StereoReverbRuns): the operations
    // of a tick.
    namespace Runs = StereoReverbRuns;
    StageChain8::Channel* channels[2] = {&lowCutFilter.stage(0), &lowCutFilter.stage(1)};
    Runs::LowCut filter;
    const auto loadCoefficients = [&] {
        filter.g = lowCutFilter.g();
        filter.m = lowCutFilter.m();
        filter.damping = lowCutFilter.damping();
        filter.smooth = 1.9f - lowCutFilter.h();
    };
    const auto storeStates = [&] {
        for (int c = 0; c < 2; ++c) {
            channels[c]->previous = filter.previous[c];
            channels[c]->low = filter.low[c];
            channels[c]->band = filter.band[c];
            channels[c]->accumulator = filter.accumulator[c];
        }
    };
    for (int c = 0; c < 2; ++c) {
        filter.previous[c] = channels[c]->previous;
        filter.low[c] = channels[c]->low;
        filter.band[c] = channels[c]->band;
        filter.accumulator[c] = channels[c]->accumulator;
    }
    loadCoefficients();
    alignas(32) float sums[2 * Runs::kMostFrames];
    alignas(32) float accumulators[2 * Runs::kMostFrames];
    for (int start = 0; start < frames; start += Runs::kMostFrames) {
        const int n = std::min(frames - start, Runs::kMostFrames);
        Runs::lowCutSums(inL + start, inR + start, n, filter, sums, wide);
        // The steps run on until the cutoff takes another value: at resonance 0 the coefficients
        // are the cutoff's alone (the filter's energy guard acts only near self-oscillation), so
        // a glide that has come to rest leaves them as they are.
        int from = 0;
        for (int i = 0; i < n;) {
            if (cutoffStep() && !(lowCutSmoothed == lowCutApplied)) {
                Runs::lowCutSteps(sums + 2 * from, i - from, filter, accumulators + 2 * from, wide);
                from = i;
                // The coefficients see the states as they are (the filter's energy guard).
                storeStates();
                lowCutFilter.setCutoffAndResonance(lowCutSmoothed, 0.0f);
                loadCoefficients();
                lowCutApplied = lowCutSmoothed;
            }
            const int run = std::min(n - i, static_cast<int>(updateCountdown));
            updateCountdown -= run - 1;
            i += run;
        }
        Runs::lowCutSteps(sums + 2 * from, n - from, filter, accumulators + 2 * from, wide);
        Runs::lowCutWidth(accumulators, n, inputWidth.diagonal, inputWidth.cross, s1 + start, s2 + start, wide);
    }
    storeStates();
}

void StereoReverb::render(float** inputs, float** outputs, int frames, int offset) noexcept {
    float* s1 = scratch[0].data();
    float* s2 = scratch[1].data();
    float* s3 = scratch[2].data();
    float* s4 = scratch[3].data();
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;

    // Low cut and input width, into S1 / S2 from index 0.
    lowCut(inL, inR, s1, s2, frames);

    // The tank reads the reflections' feed where it lies in their lines (backwards in time, as
    // the tank's passes take it), else from S1 / S2; its output goes to S1 / S2.
    const float* feedRuns[2] = {nullptr, nullptr};
    reflections.process(s1, s2, s3, s4, frames, feedRuns);
    tank.process(s1, s2, frames, feedRuns);

    const float erStep = er.blockStep(smoothingCoefficient);
    const float tailStep = tail.blockStep(smoothingCoefficient);
    const float dryStep = dry.blockStep(smoothingCoefficient);
    const float wetStep = wet.blockStep(smoothingCoefficient);
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    if (erStep == 0.0f && tailStep == 0.0f && dryStep == 0.0f && wetStep == 0.0f) {
        wetSteady(inL, inR, outL, outR, frames);
        return;
    }
    balance(s1, s2, s3, s4, frames, erStep, tailStep);
    highCutRun(s1, s2, frames);
    mixOut(inL, inR, s1, s2, outL, outR, frames, dryStep, wetStep);
}

void StereoReverb::wetSteady(const float* inL, const float* inR, float* outL, float* outR, int frames) noexcept {
    // Steady gains (the usual block): the balance, the high cut, the output width and the mix
    // along time (StereoReverbRuns), the same operations as the gliding loops below.
    namespace Runs = StereoReverbRuns;
    Runs::Wet way;
    way.erGain = er.value;
    way.tailGain = tail.value;
    way.taps = reflections.tapsActive();
    way.cutC = highCutC;
    way.cutGain = highCutGain;
    way.diagonal = outputWidth.diagonal;
    way.cross = outputWidth.cross;
    way.dry = dry.value;
    way.wet = wet.value;
    for (int c = 0; c < 2; ++c) {
        way.cutPrevious[c] = highCutPrevious[c];
        way.cutOut[c] = highCutOut[c];
    }
    float* s[4] = {scratch[0].data(), scratch[1].data(), scratch[2].data(), scratch[3].data()};
    for (int start = 0; start < frames; start += Runs::kMostFrames) {
        const int n = std::min(frames - start, Runs::kMostFrames);
        Runs::wetSteady(inL + start, inR + start, s[0] + start, s[1] + start, s[2] + start, s[3] + start, n, way,
                        outL + start, outR + start, wide);
    }
    for (int c = 0; c < 2; ++c) {
        highCutPrevious[c] = way.cutPrevious[c];
        highCutOut[c] = way.cutOut[c];
    }
    if (!way.taps)
        er.value = er.target;
}

void StereoReverb::balance(float* s1, float* s2, const float* s3, const float* s4, int frames, float erStep,
                           float tailStep) noexcept {
    // The ER / tail balance while a gain glides, on local copies of the gains (the stores could
    // alias the members).
    float tailGain = tail.value;
    if (erStep == 0.0f && tailStep == 0.0f) {
        // Steady ER and tail gains: the same products and sums, which the compiler runs four
        // samples at a time.
        const float erGain = er.value;
        if (reflections.tapsActive()) {
            for (int i = 0; i < frames; ++i) {
                s1[i] = tailGain * s1[i] + erGain * s3[i];
                s2[i] = tailGain * s2[i] + erGain * s4[i];
            }
        } else {
            for (int i = 0; i < frames; ++i) {
                s1[i] *= tailGain;
                s2[i] *= tailGain;
            }
            er.value = er.target;
        }
    } else if (reflections.tapsActive()) {
        float erGain = er.value;
        for (int i = 0; i < frames; ++i) {
            erGain += erStep;
            tailGain += tailStep;
            s1[i] = tailGain * s1[i] + erGain * s3[i];
            s2[i] = tailGain * s2[i] + erGain * s4[i];
        }
        er.value = erGain;
    } else {
        for (int i = 0; i < frames; ++i) {
            tailGain += tailStep;
            s1[i] *= tailGain;
            s2[i] *= tailGain;
        }
        er.value = er.target;
    }
    tail.value = tailGain;
}

void StereoReverb::highCutRun(float* wetL, float* wetR, int n) noexcept {
    // A recursion: frame by frame, both channels side by side in one vector (lanes 0 and 1).
    using Halvern::Dsp::FloatLanes;
    const auto pair = [](float l, float r) { return FloatLanes{l, r, l, r}; };
    FloatLanes cutOut = pair(highCutOut[0], highCutOut[1]);
    FloatLanes cutPrevious = pair(highCutPrevious[0], highCutPrevious[1]);
    const FloatLanes c = pair(highCutC, highCutC), gain = pair(highCutGain, highCutGain);
    const auto tick = [&](FloatLanes wetIn) {
        cutOut = c * cutOut + gain * (wetIn + cutPrevious);
        cutPrevious = wetIn;
        return cutOut;
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        // Four frames paired (l0, r0, l1, r1) and (l2, r2, l3, r3) on the way in and out; lanes 2
        // and 3 of a frame's vector run along unread.
        const FloatLanes l = loadLanes(wetL + i), r = loadLanes(wetR + i);
        FloatLanes outL, outR;
        tickFourFramesPaired(l, r, tick, outL, outR);
        storeLanes(wetL + i, outL);
        storeLanes(wetR + i, outR);
    }
    for (; i < n; ++i) {
        const FloatLanes out = tick(pair(wetL[i], wetR[i]));
        wetL[i] = out[0];
        wetR[i] = out[1];
    }
    highCutOut[0] = cutOut[0];
    highCutOut[1] = cutOut[1];
    highCutPrevious[0] = cutPrevious[0];
    highCutPrevious[1] = cutPrevious[1];
}

void StereoReverb::mixOut(const float* inL, const float* inR, const float* wetL, const float* wetR, float* outL,
                          float* outR, int n, float dryStep, float wetStep) noexcept {
    // (diagonal l + cross r, diagonal r + cross l), then dry gain × input + wet gain × that. The
    // inputs of a frame are read before its outputs are written: in place is allowed.
    using Halvern::Dsp::FloatLanes;
    const float diagonal = outputWidth.diagonal, cross = outputWidth.cross;
    float dryGain = dry.value, wetGain = wet.value;
    int i = 0;
    if (dryStep == 0.0f && wetStep == 0.0f) {
        // Steady gains (the usual block): the same products and sums four frames at a time.
        const auto all = [](float x) { return FloatLanes{x, x, x, x}; };
        const FloatLanes d = all(diagonal), x = all(cross), dryV = all(dryGain), wetV = all(wetGain);
        for (; i + 4 <= n; i += 4) {
            const FloatLanes l = loadLanes(wetL + i), r = loadLanes(wetR + i);
            const FloatLanes mixedL = dryV * loadLanes(inL + i) + wetV * (d * l + x * r);
            const FloatLanes mixedR = dryV * loadLanes(inR + i) + wetV * (d * r + x * l);
            storeLanes(outL + i, mixedL);
            storeLanes(outR + i, mixedR);
        }
    }
    for (; i < n; ++i) {
        const float l = wetL[i], r = wetR[i];
        const float mixedL = dryGain * inL[i] + wetGain * (diagonal * l + cross * r);
        const float mixedR = dryGain * inR[i] + wetGain * (diagonal * r + cross * l);
        outL[i] = mixedL;
        outR[i] = mixedR;
        dryGain += dryStep;
        wetGain += wetStep;
    }
    dry.value = dryGain;
    wet.value = wetGain;
}

} // namespace Vantor::Q6Z
