/*
 * Filters two channels through a cascade whose cutoff coefficient follows an envelope and an LFO.
 * setParameter turns normalised values into targets and coefficients; process glides towards them,
 * and controlTick works out a new coefficient slope once per control interval. Each sample runs
 * two half-steps per channel, and the blended tap of each goes through the decimator, the DC
 * blocker and the gain. prepare has to run first, since it derives the interval and reapplies the
 * rate-dependent parameters.
 */
#include "dsp/effects/eq_tone_distortion/VintageFilter.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/base/Q6TempoDivisions.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeExp kVintageFilterCutoffType("Hz", nullptr, 20.0f, 20000.0f);
const xrParameterTypePercent kVintageFilterPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeFloat kVintageFilterFatType("%.0f", "%", 0, 0, true, 0.0f, 200.0f);
const xrParameterTypeBiPercent kVintageFilterBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeExp kVintageFilterTimeType("s", nullptr, 0.01f, 10.0f);
const xrParameterTypeOnOff kVintageFilterOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypedB kVintageFilterOutputType("%+.1f", "dB", 0, 0, true, -100.0f, 0.0f, "-Inf");

const xrParameterTypeString& vintageFilterModeType() {
    static const xrParameterTypeString type("LP24|LP18|LP12|BP|HP", -1);
    return type;
}

const xrParameterEntry* vintageFilterTable() {
    static const xrParameterEntry rows[VintageFilter::kNumParameters] = {
        {"Mode", "Mode", &vintageFilterModeType(), nullptr, 0, 0, 0.0f, 0},
        {"Cutoff", "Cutoff", &kVintageFilterCutoffType, nullptr, 0, 0, 0.5f, 0},
        {"Resonance", "Resonance", &kVintageFilterPercent, nullptr, 0, 0, 0.5f, 0},
        {"Fat", "Fat", &kVintageFilterFatType, nullptr, 0, 0, 0.5f, 0},
        {"EnvDepth", "Env Depth", &kVintageFilterBiPercent, nullptr, 0, 0, 0.5f, 0},
        {"Attack", "Attack", &kVintageFilterTimeType, nullptr, 0, 0, 0.1f, 0},
        {"Release", "Release", &kVintageFilterTimeType, nullptr, 0, 0, 0.25f, 0},
        {"LfoDepth", "LFO Depth", &kVintageFilterPercent, nullptr, 0, 0, 0.0f, 0},
        {"LfoRate", "LFO Rate", &sharedLfoRateType(), nullptr, 0, 0, 0.5f, 0},
        {"LfoSync", "LFO Sync", &kVintageFilterOnOff, nullptr, 0, 0, 0.0f, 0},
        {"Output", "Output", &kVintageFilterOutputType, nullptr, 0, 0, 1.0f, 0},
    };
    return rows;
}

constexpr int kVintageFilterTempoChanged = 0x20;

// The feedback saturator: b = |a + 0.25| − |a − 0.25|, then b − 4/3 b³.
float vintageFilterSaturate(float a) noexcept {
    // b equals 2a near zero and stops at ±0.5 once |a| reaches 0.25. The cubic has zero slope
    // there, so the curve flattens without a corner at ±1/3, which bounds the feedback.
    const float b = std::fabs(a + 0.25f) - std::fabs(a - 0.25f);
    return b - 1.3333334f * b * b * b;
}

} // namespace

void VintageFilter::Channel::clear() noexcept {
    y1 = y2 = y3 = y4 = 0.0f;
    previousInput = 0.0f;
    taps.fill(0.0f);
    ToneCoefficients::init(decimator);
    dc = 0.0f;
}

void VintageFilter::Channel::halfStep(float u, float a) noexcept {
    // Each stage integrates the sum of its input's old and new values, so the old outputs are
    // saved before they are overwritten. At a constant input u every stage settles at u, which
    // makes the BP and HP taps zero.
    const float old1 = y1, old2 = y2, old3 = y3;
    y1 += a * (previousInput + u - 2.0f * y1);
    y2 += a * (old1 + y1 - 2.0f * y2);
    y3 += a * (old2 + y2 - 2.0f * y3);
    y4 += a * (old3 + y3 - 2.0f * y4);
    taps[kLP24] = y4;
    taps[kLP18] = y3;
    taps[kLP12] = y2;
    taps[kBP] = y3 - y1;
    taps[kHP] = u - 2.0f * y1 + y2;
    // The sixth tap gives the blend in process a valid upper neighbour when the current mode is
    // HP, index 4.
    taps[5] = u;
    previousInput = u;
}

VintageFilter::VintageFilter(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    syncedRateRow = vintageFilterTable()[kLfoRate];
    syncedRateRow.type = &sharedTempoDivisionType();
    setParameterTable(vintageFilterTable(), kNumParameters, kNumParameters);
}

VintageFilter::~VintageFilter() = default;

bool VintageFilter::isDependentParameter(int64_t index) const noexcept { return index == kLfoRate; }

const xrParameterEntry* VintageFilter::getParameterInfo(int64_t index) const noexcept {
    if (index == kLfoRate && synced.load(std::memory_order_relaxed))
        return &syncedRateRow;
    return Q6Effect::getParameterInfo(index);
}

void VintageFilter::setParameter(int64_t index, float x) noexcept {
    // The base call comes first because the rate and sync cases below read the stored values.
    Q6Effect::setParameter(index, x);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index) {
    case kMode:
        // The clamp to 0..4 also keeps the tap index plus one within the six taps.
        targetMode = std::clamp(vintageFilterModeType().normalisedToIndex(x), 0, static_cast<int>(kHP));
        break;
    case kCutoff: {
        // The square term bends the coefficient up slightly at high cutoffs. For 1000 Hz at 44100,
        // h is 0.01979 and the target 0.01996.
        const float h = kVintageFilterCutoffType.normalisedToPlain(x) * 0.87271f / rate;
        targetCoefficient = h + 0.426f * h * h;
        break;
    }
    case kResonance:
        resonance = 0.9f * x + 0.05f;
        break;
    case kFat:
        fat = 8.0f * x * x * x;
        break;
    case kEnvDepth:
        // A square that keeps its sign: 0 gives -2, 0.5 gives 0 and 1 gives +2, with fine control
        // around the centre.
        envDepth = std::fabs(x - 0.5f) * 8.0f * (x - 0.5f);
        break;
    case kAttack:
        // The result applies per control tick, not per sample: about 0.053 at x = 0 and 0.000135
        // at x = 1.
        attackCoefficient = 1.0f - std::exp(-0.001f * std::exp(4.0f - 6.0f * x));
        break;
    case kRelease:
        releaseCoefficient = 1.0f - std::exp(-0.001f * std::exp(4.0f - 6.0f * x));
        break;
    case kLfoDepth:
        lfoDepth = 16.0f * x * x;
        break;
    case kLfoRate:
        // The phase runs from -1 to 1, two units per cycle, hence the factor 2.
        divisionFactor = 2.0f * tempoDivisionCyclesPerBeat(sharedTempoDivisionType().normalisedToIndex(x));
        update(kVintageFilterTempoChanged, 0.0);
        break;
    case kLfoSync:
        synced.store(x >= 0.5f, std::memory_order_relaxed);
        // The increment depends on the sync state, so the rate is sent again after the flag has
        // changed.
        setParameter(kLfoRate, values[kLfoRate]);
        break;
    case kOutput:
        gainTarget = x * x;
        break;
    default:
        break;
    }
}

void VintageFilter::update(int flags, double) noexcept {
    if ((flags & kVintageFilterTempoChanged) == 0)
        return;
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    if (synced.load(std::memory_order_relaxed)) {
        const double beatsPerSample = stream != nullptr ? stream->beatsPerSample : 0.0;
        increment = static_cast<float>(static_cast<double>(interval) * beatsPerSample * divisionFactor);
    } else {
        const float hz = sharedLfoRateType().normalisedToPlain(values[kLfoRate]);
        increment = static_cast<float>(interval) * 2.0f * hz / rate;
    }
}

bool VintageFilter::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    for (Channel& c : channels)
        c.clear();
    // A count of 1 makes the first processed sample run a control tick, which sets the first
    // slope.
    countdown = 1;
    // At least one sample between control ticks: below 1 kHz the rounded half millisecond would be
    // 0, and the tick's 1 / N and the slope would divide by it.
    interval = std::max(1, static_cast<int32_t>(0.0005f * rate + 0.5f));
    inverseInterval = 1.0f / static_cast<float>(interval);
    phase = 0.0f;
    accumulator = envelope = 1e-4f;
    detectorState = 0.0f;
    detectorCoefficient = 3000.0f / rate;
    dcCoefficient = 150.0f / rate;
    // The interval has to be set before this loop, because the LFO rate case computes its
    // increment from it. The lines after the loop then snap the smoothed values to the fresh
    // targets.
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    currentMode = targetMode;
    crossfade = 0.0f;
    smoothedCoefficient = targetCoefficient;
    coefficient = 0.45f;
    slope = 0.0f;
    gain = gainTarget;
    return true;
}

float VintageFilter::syncTarget(int offset) const noexcept {
    if (stream == nullptr)
        return 0.0f;
    const double position =
        stream->songPosition + static_cast<double>(offset) * stream->beatsPerSample - stream->positionOffset;
    // Wraps the position into the phase range -1..1. With a factor of 2 and position 0.75, 1.5 + 1
    // wraps to 0.5 and gives -0.5. A result that is not finite becomes 0, so it cannot enter the
    // phase.
    const double q = std::fmod(static_cast<double>(divisionFactor) * std::fabs(position) + 1.0, 2.0) - 1.0;
    return std::isfinite(q) ? static_cast<float>(q) : 0.0f;
}

// Returns the per-sample change of the blend between tap currentMode and the next one. Going up,
// the blend rises and the mode steps once it passes 0.97. Going down, the mode steps first and the
// blend restarts at 1, which is the same tap as before, then falls. Moving from mode 0 to 2
// therefore passes through 1.
float VintageFilter::crossfadeRate(int frames) noexcept {
    const float k = smoothingCoefficient;
    float rate;
    if (targetMode == currentMode && crossfade <= 0.0f) {
        rate = 0.0f;
    } else if (targetMode > currentMode) {
        if (crossfade > 0.97f) {
            ++currentMode;
            crossfade = 0.0f;
        }
        rate = (currentMode != targetMode ? 1.0f : 0.0f) > crossfade ? k : -k;
    } else {
        if (crossfade < 0.03f) {
            crossfade = 0.0f;
            if (targetMode < currentMode) {
                --currentMode;
                crossfade = 1.0f;
            }
        }
        rate = crossfade < 0.0f ? k : -k;
    }
    // The limits below make the blend end the block on 0 or 1 instead of beyond. From 0.9 with k =
    // 0.001 and 256 frames it would reach 1.156, so the rate becomes 0.1 / 256.
    const float n = static_cast<float>(std::max(1, frames));
    if (crossfade + rate * n > 1.0f)
        rate = (1.0f - crossfade) / n;
    else if (crossfade + rate * n < 0.0f)
        rate = -crossfade / n;
    return rate;
}

void VintageFilter::controlTick(float lfoIncrement) noexcept {
    const float mean = accumulator * inverseInterval;
    envelope += (mean - envelope) * (mean > envelope ? attackCoefficient : releaseCoefficient);
    // The new sum starts at a floor of 0.0001 per sample, so the logarithm below stays finite. As
    // log(0.0001) is about -9.21, the envelope adds almost no modulation at silence.
    accumulator = static_cast<float>(interval) * 0.0001f;
    phase += lfoIncrement;
    if (phase > 1.0f)
        phase -= 2.0f;
    smoothedCoefficient += (targetCoefficient - smoothedCoefficient) * 0.03f;
    // The LFO term is a parabolic approximation of a sine that peaks at 0.25 for phase 0.5. At
    // full depth, 16, it swings the exponent by ±4, a factor of about 55 either way.
    const float modulation =
        envDepth * (std::log(envelope) + 9.21f) + (1.0f - std::fabs(phase)) * lfoDepth * phase;
    const float goal = std::min(kMaxCoefficient, smoothedCoefficient * std::exp(modulation));
    // The coefficient moves in a straight line and reaches the goal when the next tick is due.
    slope = (goal - coefficient) * inverseInterval;
}

void VintageFilter::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    const bool sync = synced.load(std::memory_order_relaxed);
    // With nothing audible to smooth, mode, cutoff and gain jump to their targets, so sound
    // resumes without a leftover glide.
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        currentMode = targetMode;
        crossfade = 0.0f;
        smoothedCoefficient = targetCoefficient;
        gain = gainTarget;
        // The LFO moves on as if the block had run.
        if (sync) {
            phase = syncTarget(offset);
        } else {
            phase += static_cast<float>(frames) * inverseInterval * increment;
            while (phase > 1.0f)
                phase -= 2.0f;
        }
        return;
    }

    float lfoIncrement = increment;
    if (sync) {
        float q = syncTarget(offset);
        // Picks the copy of the target that lies within 1 of the phase, so the pull goes the short
        // way round. For phase -0.9 and target 0.8 it becomes -1.2, a gap of -0.3 instead of 1.7.
        if (phase < 0.0f && q > phase + 1.0f)
            q -= 2.0f;
        else if (phase >= 0.0f && q < phase - 1.0f)
            q += 2.0f;
        const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
        // Closes the gap at a rate of 4 per second, about 0.2% per half-millisecond tick. The
        // change is to the local copy, so the stored increment stays as it was.
        lfoIncrement += static_cast<float>(interval) * (q - phase) * 4.0f / rate;
    }

    float gainStep = (gainTarget - gain) * smoothingCoefficient;
    if (std::fabs(gainStep) < 1e-6f) {
        gain = gainTarget;
        gainStep = 0.0f;
    }
    const float fadeRate = crossfadeRate(frames);
    // From cleared states, an input of exact zero would keep the whole loop at zero. The DC
    // blocker takes this offset out of the output.
    const float inputOffset = (resonance > 0.9f ? 0.0001f * resonance : 0.0f) + 1e-8f;

    for (int i = offset; i < offset + frames; ++i) {
        if (--countdown <= 0) {
            countdown = interval;
            controlTick(lfoIncrement);
        }
        coefficient += slope;
        const float in[2] = {inputs[0][i] + inputOffset, inputs[1][i] + inputOffset};
        // Subtracting the slow state leaves a high-passed sum of both channels, whose energy
        // drives the envelope.
        const float s = in[0] + in[1] - detectorState;
        detectorState += s * detectorCoefficient;
        accumulator += s * s;

        // Both feedback values are needed before either channel runs, because the shared
        // coefficient below uses their sum.
        const float fb[2] = {vintageFilterSaturate(channels[0].y4 - fat * in[0]),
                             vintageFilterSaturate(channels[1].y4 - fat * in[1])};
        const float g = coefficient;
        const float gE = g < 0.2f ? g * (1.0f - (fb[0] + fb[1]) * (0.2f - g)) : g;
        const float a = gE * ((1.0f - gE) * 0.8f + 1.0f);
        // The loop gain falls as the cutoff rises: the factor on resonance is about 2.22 at g = 0
        // and 0.75 at the maximum coefficient.
        const float qg = (0.6f - g) * (0.6f - g);
        const float feedback = resonance * (3.5f * qg * qg + 3.02f * qg + 0.68f);

        const auto tap = [this](const Channel& c) {
            const auto m = static_cast<size_t>(currentMode);
            return c.taps[m] + (c.taps[m + 1] - c.taps[m]) * crossfade;
        };
        float first[2];
        for (int c = 0; c < 2; ++c) {
            channels[c].halfStep(in[c] - feedback * fb[c], a);
            first[c] = tap(channels[c]);
        }
        // The second half-step has no input sample, only feedback taken again from the y4 that the
        // first one just updated.
        for (Channel& c : channels)
            c.halfStep(-feedback * vintageFilterSaturate(c.y4), a);
        crossfade += fadeRate;
        gain += gainStep;
        for (int c = 0; c < 2; ++c) {
            Channel& ch = channels[static_cast<size_t>(c)];
            const float sample = ch.decimator.decimate(first[c], tap(ch));
            ch.dc += (sample - ch.dc) * dcCoefficient;
            outputs[c][i] = (sample - ch.dc) * gain;
        }
    }

    // A ringing filter keeps running while its input is flagged silent.
    if (status != nullptr)
        keepTailWhileSounding(*status, outputs, frames, offset, tailCounter, tailLength);
}

} // namespace Vantor::Q6Z
