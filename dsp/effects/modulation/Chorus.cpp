#include "dsp/effects/modulation/Chorus.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/BlockGlide.h"
#include "dsp/core/kernels/LaneMask.h"
#include "dsp/effects/modulation/ChorusLine.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeSquared kChorusMsType("%.2f", "ms", 0, 0, true, 0.0f, 24.0f);
const xrParameterTypePercent kChorusPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeFloat kChorusOffsetType("%+.0f", "deg", 0, 0, true, -180.0f, 180.0f);

const xrParameterTypeString& chorusWaveType() {
    static const xrParameterTypeString type("Tri|Sine", -1);
    return type;
}

const xrParameterEntry* chorusTable() {
    static const xrParameterEntry rows[Chorus::kNumParameters] = {
        {"Rate", "Rate", &sharedLfoRateType(), "", 0, 0, 0.5f, 0},
        {"Depth", "Depth", &kChorusMsType, "", 0, 0, 0.25f, 0},
        {"PreDelay", "Pre-Delay", &kChorusMsType, "", 0, 0, 0.5f, 0},
        {"Feedback", "Feedback", &kChorusPercentType, "", 0, 0, 0.0f, 0},
        {"LfoWave", "LFO Wave", &chorusWaveType(), "", 0, 0, 1.0f, 0},
        {"LfoPhase", "Offset", &kChorusOffsetType, "", 0, 0, 0.75f, 0},
        {"Mix", "Mix", &kChorusPercentType, "", 0, 0, 0.5f, 0},
    };
    return rows;
}

// LFO phases run in (0, 2]: one cycle is 2 units.
inline float wrapPhase(float p) noexcept {
    while (p > 2.0f)
        p -= 2.0f;
    return p;
}

// The same for four phases, lane by lane: two steps cover the sums of two phases the chorus
// forms, a loop any further ones.
inline Halvern::Dsp::FloatLanes wrapPhases(Halvern::Dsp::FloatLanes p) noexcept {
    p = p > 2.0f ? p - 2.0f : p;
    p = p > 2.0f ? p - 2.0f : p;
    for (Halvern::Dsp::IntLanes over = p > 2.0f; Halvern::Dsp::anyLane(over); over = p > 2.0f)
        p = over != 0 ? p - 2.0f : p;
    return p;
}

} // namespace

Chorus::Chorus(xrDSP_Parent* parent_, xrStreamInfo* stream_) : ChorusEffect(parent_, stream_) {
    setParameterTable(chorusTable(), kNumParameters, kNumParameters);
}

Chorus::~Chorus() = default;

void Chorus::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    const float ms = 0.001f * sampleRate;
    switch (index) {
    case kRate:
        rateIncrement = sharedLfoRateType().normalisedToPlain(x) * 2.0f * inverseSampleRate;
        return; // heard at the next sample, never smoothed
    case kDepth:
        target[kDepthValue] = kChorusMsType.normalisedToPlain(x) * ms;
        break;
    case kPreDelay:
        target[kPreDelayValue] = kChorusMsType.normalisedToPlain(x) * ms;
        break;
    case kFeedback:
        // Four reads per sample: full feedback is a loop gain of 0.98. No feedback without wet.
        target[kFeedbackValue] = values[kMix] < 0.01f ? 0.0f : 0.245f * x;
        break;
    case kLfoWave:
        sineShape = std::min(1, static_cast<int>(x + 0.5f)) != 0;
        break;
    case kOffset:
        target[kPhaseValue] = 1.0f + 2.0f * x;
        break;
    case kMix:
        target[kDryValue] = 1.0f - x * x;
        target[kWetValue] = 0.5f * x - 0.25f * x * x;
        setParameter(kFeedback, values[kFeedback]);
        break;
    default:
        return;
    }
    parametersChanged = true;
}

bool Chorus::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    // No line before a stream has given a usable rate; a line of fewer than 4 cells (rates
    // below 80 Hz) is widened to 4 so the write position and the guard stay apart.
    length = prepareChorusLine(line, stream, sampleRate, 0.05f, 4, kGuard);
    writeIndex = 0;
    tapState[0] = tapState[1] = 0.0f;
    lfoPhase = tapPhase = 0.0f;
    drainCountdown = length + kGuard;
    wetIdle = false;
    for (const Value v : {kDryValue, kDepthValue, kPreDelayValue, kPhaseValue})
        current[v] = target[v];
    // The wet signal fades in after every prepare.
    current[kWetValue] = current[kFeedbackValue] = 0.0f;
    parametersChanged = true;
    return true;
}

const void* Chorus::getProperty(uint64_t id, int64_t& size) {
    if (id != kLfoProperty) {
        size = 0;
        return nullptr;
    }
    size = 4;
    lfoIndicator = tapPhase > 1.0f ? 1.0f : 0.0f;
    return &lfoIndicator;
}

void Chorus::smoothingSteps(float* steps, int frames) noexcept {
    parametersChanged = false;
    const float c = blockGlideCoefficient(smoothingCoefficient, frames);
    for (int v = 0; v < kNumValues; ++v) {
        steps[v] = blockGlideStep(current[v], target[v], c);
        if (steps[v] != 0.0f && v != kDepthValue && v != kPreDelayValue)
            parametersChanged = true;
    }
    // Delays move only while they are further than a tolerance from their targets, and slowly.
    for (const Value v : {kDepthValue, kPreDelayValue})
        if (std::fabs(target[v] - current[v]) > 0.1f + 0.001f * current[v])
            parametersChanged = true;
    steps[kDepthValue] *= 0.5f;
    steps[kPreDelayValue] *= 0.25f;
}

inline Halvern::Dsp::IntLanes Chorus::tapDelays(const TapSetting& tap, Halvern::Dsp::FloatLanes phase,
                                                 Halvern::Dsp::FloatLanes& delay) noexcept {
    using Halvern::Dsp::FloatLanes;
    using Halvern::Dsp::IntLanes;
    // Lane by lane the operations of one tap: the triangle (or its smoothed sine shape) and the
    // delay kept inside the line (the limit keeps both reads of the pair inside it at any rate and
    // also catches a non-finite delay).
    FloatLanes t = phase <= 1.0f ? phase : 2.0f - phase;
    if (tap.sineShape)
        t = t * t * (3.0f - 2.0f * t);
    const float limit = static_cast<float>(tap.length - 2);
    delay = t * tap.depth + tap.preDelay;
    delay = delay <= limit ? delay : FloatLanes{limit, limit, limit, limit};
    delay = delay < 0.0f ? FloatLanes{} : delay;
    return __builtin_convertvector(delay, IntLanes);
}

template <bool Pair>
inline Halvern::Dsp::FloatLanes Chorus::readTaps(const TapSetting& tap, Halvern::Dsp::IntLanes write,
                                                 Halvern::Dsp::FloatLanes delay, Halvern::Dsp::IntLanes k) noexcept {
    using Halvern::Dsp::FloatLanes;
    using Halvern::Dsp::IntLanes;
    // The delay's whole and fractional samples, and the two linear reads half a sample apart.
    const FloatLanes u = delay - __builtin_convertvector(k, FloatLanes);
    IntLanes i = write + k;
    i = i >= tap.length ? i - tap.length : i;
    FloatLanes v = u + 0.5f;
    const IntLanes past = v > 1.0f;
    v = past != 0 ? v - 1.0f : v;
    const IntLanes j = i - past; // the mask is -1 where v passed 1: the pair one sample on
    const float* s = tap.line;
    FloatLanes si, si1, sj, sj1;
    if constexpr (Pair) {
        // Lanes 2 and 3 repeat lanes 0 and 1: they are read once.
        const auto read = [s](IntLanes at, int plus) {
            return FloatLanes{s[at[0] + plus], s[at[1] + plus], s[at[0] + plus], s[at[1] + plus]};
        };
        si = read(i, 0);
        si1 = read(i, 1);
        sj = read(j, 0);
        sj1 = read(j, 1);
    } else {
        // Four cells from s[i] on in one move a lane (i + 3 is at most the last guard cell),
        // turned into the lanes' cells i, i + 1 and i + 2; j is i or i + 1.
        FloatLanes r[4];
        for (int q = 0; q < 4; ++q)
            __builtin_memcpy(&r[q], s + i[q], sizeof r[q]);
        const FloatLanes low01 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
        const FloatLanes low23 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
        const FloatLanes high01 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
        const FloatLanes high23 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
        const FloatLanes cell2 = __builtin_shufflevector(high01, high23, 0, 1, 4, 5);
        si = __builtin_shufflevector(low01, low23, 0, 1, 4, 5);
        si1 = __builtin_shufflevector(low01, low23, 2, 3, 6, 7);
        sj = past != 0 ? si1 : si;
        sj1 = past != 0 ? cell2 : si1;
    }
    const FloatLanes a = si + (si1 - si) * u;
    return a + sj + (sj1 - sj) * v;
}

bool Chorus::wetPathIdles(int frames) noexcept {
    const bool silentGains = current[kWetValue] == 0.0f && target[kWetValue] == 0.0f &&
                             current[kFeedbackValue] == 0.0f && target[kFeedbackValue] == 0.0f;
    if (!silentGains) {
        // Mix rises again. The line needs no clearing: the wet path went idle only after a whole
        // line length had been written without input or feedback, so it holds no sound, and the
        // wet gain fades in from 0.
        wetIdle = false;
        drainCountdown = length + kGuard;
        return false;
    }
    if (!wetIdle) {
        drainCountdown -= frames;
        wetIdle = drainCountdown <= 0;
    }
    return wetIdle;
}

void Chorus::renderDry(float** inputs, float** outputs, int frames, int offset, float dryStep) noexcept {
    float dry = current[kDryValue];
    if (dryStep == 0.0f && dry == 1.0f) {
        passStereoInput(inputs, outputs, frames, offset);
    } else {
        for (int n = offset; n < offset + frames; ++n) {
            dry += dryStep;
            outputs[0][n] = dry * inputs[0][n];
            outputs[1][n] = dry * inputs[1][n];
        }
    }
    lfoPhase = wrapPhase(std::fmod(lfoPhase + rateIncrement * static_cast<float>(frames), 2.0f));
    tapPhase = wrapPhase(lfoPhase + current[kPhaseValue]);
}

inline void Chorus::renderFrame(Run& run, float** inputs, float** outputs, int n, bool moving,
                                const float* steps) noexcept {
    using Halvern::Dsp::FloatLanes;
    using Halvern::Dsp::IntLanes;
    const float inL = inputs[0][n];
    const float inR = inputs[1][n];
    float* value = run.value;
    TapSetting& tap = run.tap;
    if (moving) {
        for (int v = 0; v < kNumValues; ++v)
            value[v] += steps[v];
        tap.depth = value[kDepthValue];
        tap.preDelay = value[kPreDelayValue];
    }
    run.lfo = wrapPhase(run.lfo + run.increment);
    run.phaseA = wrapPhase(run.lfo + value[kPhaseValue]);
    const float phaseB = wrapPhase(run.phaseA + value[kPhaseValue]);
    // Tap A in lane 0, tap B in lane 1; lanes 2 and 3 repeat them.
    const int32_t w = tap.writeIndex;
    const IntLanes k = tapDelays(tap, FloatLanes{run.phaseA, phaseB, run.phaseA, phaseB}, run.delays);
    const FloatLanes x = readTaps<true>(tap, IntLanes{w, w, w, w}, run.delays, k);
    run.state = 1.46f * x - 0.46f * run.state;
    const float xA = x[0], xB = x[1];
    float* s = line.data();
    if (tap.writeIndex <= 0) {
        std::copy(s, s + kGuard, s + length);
        tap.writeIndex = length;
    }
    outputs[0][n] = value[kDryValue] * inL + run.state[0];
    outputs[1][n] = value[kDryValue] * inR + run.state[1];
    s[tap.writeIndex - 1] = (xA + xB) * value[kFeedbackValue] + (inL + inR) * value[kWetValue] + 1e-8f;
    --tap.writeIndex;
}

inline bool Chorus::renderFour(Run& run, float** inputs, float** outputs, int n) noexcept {
    using Halvern::Dsp::FloatLanes;
    using Halvern::Dsp::IntLanes;
    // Frame q (0..3) writes the line at w - 1 - q and reads it from w - q + k on (k: the whole
    // delay, up to two cells further). With 3 <= k <= length - 3 no frame reads what an earlier
    // one of the four writes, directly or round the line's end, so the four read before they
    // write: the same operations as frame by frame, one frame a lane. The line's wrap (and its
    // guard copy) is left to single frames.
    const int32_t w = run.tap.writeIndex;
    if (w < 4)
        return false;
    const float* value = run.value;
    float lfo = run.lfo;
    FloatLanes lfoLanes;
    for (int q = 0; q < 4; ++q) {
        lfo = wrapPhase(lfo + run.increment);
        lfoLanes[q] = lfo;
    }
    const FloatLanes offsetPhase{value[kPhaseValue], value[kPhaseValue], value[kPhaseValue], value[kPhaseValue]};
    const FloatLanes phaseA = wrapPhases(lfoLanes + offsetPhase);
    const FloatLanes phaseB = wrapPhases(phaseA + offsetPhase);
    FloatLanes delayA, delayB;
    const IntLanes kA = tapDelays(run.tap, phaseA, delayA);
    const IntLanes kB = tapDelays(run.tap, phaseB, delayB);
    const int32_t furthest = length - 3;
    if (Halvern::Dsp::anyLane((kA < 3) | (kB < 3) | (kA > furthest) | (kB > furthest)))
        return false;
    const IntLanes write{w, w - 1, w - 2, w - 3};
    const FloatLanes xA = readTaps<false>(run.tap, write, delayA, kA);
    const FloatLanes xB = readTaps<false>(run.tap, write, delayB, kB);
    // The emphasis, a recursion: frame by frame, both taps side by side (A in lanes 0 and 2, B in
    // lanes 1 and 3 of a pair of frames).
    const FloatLanes x01 = __builtin_shufflevector(xA, xB, 0, 4, 1, 5);
    const FloatLanes x23 = __builtin_shufflevector(xA, xB, 2, 6, 3, 7);
    const FloatLanes e0 = 1.46f * x01 - 0.46f * run.state;
    const FloatLanes e1 = 1.46f * __builtin_shufflevector(x01, x01, 2, 3, 2, 3) - 0.46f * e0;
    const FloatLanes e2 = 1.46f * x23 - 0.46f * e1;
    const FloatLanes e3 = 1.46f * __builtin_shufflevector(x23, x23, 2, 3, 2, 3) - 0.46f * e2;
    const FloatLanes e01 = __builtin_shufflevector(e0, e1, 0, 1, 4, 5);
    const FloatLanes e23 = __builtin_shufflevector(e2, e3, 0, 1, 4, 5);
    const FloatLanes emphasisA = __builtin_shufflevector(e01, e23, 0, 2, 4, 6);
    const FloatLanes emphasisB = __builtin_shufflevector(e01, e23, 1, 3, 5, 7);
    FloatLanes inL, inR;
    __builtin_memcpy(&inL, inputs[0] + n, sizeof inL);
    __builtin_memcpy(&inR, inputs[1] + n, sizeof inR);
    const float dry = value[kDryValue];
    const FloatLanes outL = dry * inL + emphasisA, outR = dry * inR + emphasisB;
    const FloatLanes feed = (xA + xB) * value[kFeedbackValue] + (inL + inR) * value[kWetValue] + 1e-8f;
    __builtin_memcpy(outputs[0] + n, &outL, sizeof outL);
    __builtin_memcpy(outputs[1] + n, &outR, sizeof outR);
    // Frames 3 .. 0 at rising addresses.
    const FloatLanes cells = __builtin_shufflevector(feed, feed, 3, 2, 1, 0);
    __builtin_memcpy(line.data() + (w - 4), &cells, sizeof cells);
    run.tap.writeIndex = w - 4;
    run.lfo = lfo;
    run.phaseA = phaseA[3];
    run.state = __builtin_shufflevector(e3, e3, 0, 1, 0, 1);
    run.delays = FloatLanes{delayA[3], delayB[3], delayA[3], delayB[3]};
    return true;
}

void Chorus::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // The status as it came: the tail restarts below from its input flag.
    const uint64_t entry = status != nullptr ? *status : 0;
    if (!beginChorusBlock(!line.empty(), parametersChanged, inputs, outputs, frames, status, offset))
        return;
    float steps[kNumValues] = {};
    bool moving = false;
    if (parametersChanged) {
        smoothingSteps(steps, frames);
        moving = parametersChanged;
    }
    if (wetPathIdles(frames)) {
        renderDry(inputs, outputs, frames, offset, moving ? steps[kDryValue] : 0.0f);
        if (moving)
            for (int v = 0; v < kNumValues; ++v)
                current[v] += steps[v] * static_cast<float>(frames);
        keepTailWhileSounding(entry, outputs, frames, offset, tailCounter, tailLength);
        return;
    }
    // The loop runs on local copies of the values and states (the output stores could alias
    // the members as far as the compiler knows, and every sample would load them again).
    Run run;
    std::copy(current, current + kNumValues, run.value);
    run.tap = TapSetting{line.data(), length, writeIndex, sineShape, run.value[kDepthValue], run.value[kPreDelayValue]};
    run.state = Halvern::Dsp::FloatLanes{tapState[0], tapState[1], tapState[0], tapState[1]};
    run.delays = Halvern::Dsp::FloatLanes{lastDelay[0], lastDelay[1], lastDelay[0], lastDelay[1]};
    run.lfo = lfoPhase;
    run.phaseA = tapPhase;
    run.increment = rateIncrement;
    for (int n = offset; n < offset + frames;) {
        // Steady values: four frames at once where they may be (see renderFour).
        if (!moving && n + 4 <= offset + frames && renderFour(run, inputs, outputs, n)) {
            n += 4;
        } else {
            renderFrame(run, inputs, outputs, n, moving, steps);
            ++n;
        }
    }
    std::copy(run.value, run.value + kNumValues, current);
    writeIndex = run.tap.writeIndex;
    tapState[0] = run.state[0];
    tapState[1] = run.state[1];
    lastDelay[0] = run.delays[0];
    lastDelay[1] = run.delays[1];
    lfoPhase = run.lfo;
    tapPhase = run.phaseA;
    keepTailWhileSounding(entry, outputs, frames, offset, tailCounter, tailLength);
}

} // namespace Vantor::Q6Z
