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

inline Halvern::Dsp::FloatLanes Chorus::readTaps(const TapSetting& tap, Halvern::Dsp::FloatLanes phase,
                                                 Halvern::Dsp::FloatLanes& state,
                                                 Halvern::Dsp::FloatLanes& delay) noexcept {
    using Halvern::Dsp::FloatLanes;
    using Halvern::Dsp::IntLanes;
    // Lane by lane the operations of one tap: the triangle (or its smoothed sine shape), the
    // delay kept inside the line (the limit keeps both reads of the pair inside it at any rate and
    // also catches a non-finite delay), its whole and fractional samples, and the two linear reads
    // half a sample apart.
    FloatLanes t = phase <= 1.0f ? phase : 2.0f - phase;
    if (tap.sineShape)
        t = t * t * (3.0f - 2.0f * t);
    const float limit = static_cast<float>(tap.length - 2);
    delay = t * tap.depth + tap.preDelay;
    delay = delay <= limit ? delay : FloatLanes{limit, limit, limit, limit};
    delay = delay < 0.0f ? FloatLanes{} : delay;
    const IntLanes k = __builtin_convertvector(delay, IntLanes);
    const FloatLanes u = delay - __builtin_convertvector(k, FloatLanes);
    IntLanes i = tap.writeIndex + k;
    i = i >= tap.length ? i - tap.length : i;
    FloatLanes v = u + 0.5f;
    const IntLanes past = v > 1.0f;
    v = past != 0 ? v - 1.0f : v;
    const IntLanes j = i - past; // the mask is -1 where v passed 1: the pair one sample on
    const float* s = tap.line;
    const FloatLanes si{s[i[0]], s[i[1]], s[i[0]], s[i[1]]};
    const FloatLanes si1{s[i[0] + 1], s[i[1] + 1], s[i[0] + 1], s[i[1] + 1]};
    const FloatLanes sj{s[j[0]], s[j[1]], s[j[0]], s[j[1]]};
    const FloatLanes sj1{s[j[0] + 1], s[j[1] + 1], s[j[0] + 1], s[j[1] + 1]};
    const FloatLanes a = si + (si1 - si) * u;
    const FloatLanes x = a + sj + (sj1 - sj) * v;
    state = 1.46f * x - 0.46f * state;
    return x;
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
    float* s = line.data();
    float value[kNumValues];
    std::copy(current, current + kNumValues, value);
    TapSetting tap{s, length, writeIndex, sineShape, value[kDepthValue], value[kPreDelayValue]};
    Halvern::Dsp::FloatLanes state{tapState[0], tapState[1], tapState[0], tapState[1]};
    Halvern::Dsp::FloatLanes delays{lastDelay[0], lastDelay[1], lastDelay[0], lastDelay[1]};
    float lfo = lfoPhase, phaseA = tapPhase;
    const float increment = rateIncrement;
    for (int n = offset; n < offset + frames; ++n) {
        const float inL = inputs[0][n];
        const float inR = inputs[1][n];
        if (moving) {
            for (int v = 0; v < kNumValues; ++v)
                value[v] += steps[v];
            tap.depth = value[kDepthValue];
            tap.preDelay = value[kPreDelayValue];
        }
        lfo = wrapPhase(lfo + increment);
        phaseA = wrapPhase(lfo + value[kPhaseValue]);
        const float phaseB = wrapPhase(phaseA + value[kPhaseValue]);
        const Halvern::Dsp::FloatLanes x =
            readTaps(tap, Halvern::Dsp::FloatLanes{phaseA, phaseB, phaseA, phaseB}, state, delays);
        const float xA = x[0], xB = x[1];
        const float stateA = state[0], stateB = state[1];
        if (tap.writeIndex <= 0) {
            std::copy(s, s + kGuard, s + length);
            tap.writeIndex = length;
        }
        outputs[0][n] = value[kDryValue] * inL + stateA;
        outputs[1][n] = value[kDryValue] * inR + stateB;
        s[tap.writeIndex - 1] = (xA + xB) * value[kFeedbackValue] + (inL + inR) * value[kWetValue] + 1e-8f;
        --tap.writeIndex;
    }
    std::copy(value, value + kNumValues, current);
    writeIndex = tap.writeIndex;
    tapState[0] = state[0];
    tapState[1] = state[1];
    lastDelay[0] = delays[0];
    lastDelay[1] = delays[1];
    lfoPhase = lfo;
    tapPhase = phaseA;
    keepTailWhileSounding(entry, outputs, frames, offset, tailCounter, tailLength);
}

} // namespace Vantor::Q6Z
