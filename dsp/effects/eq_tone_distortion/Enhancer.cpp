/*
 * Adds three layers to a stereo signal, sample by sample: filtered lows of the mono sum, a boosted
 * high band per channel, and rectified, re-filtered harmonics, with one output gain over the sum.
 * setParameter turns normalised values into ramp targets and filter coefficients, and process
 * moves the gains towards them. A new high frequency is merely stored and counted there; the next
 * block that is not skipped as silent applies it through applyHighFrequency. prepare has to run
 * first, since it tunes the crossovers and snaps the gains.
 */
#include "dsp/effects/eq_tone_distortion/Enhancer.h"

#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeFloat kEnhancerGainType("%.1f", "dB", 0, 0, true, 0.0f, 12.0f);
const xrParameterTypeExp kEnhancerLowFreqType("Hz", nullptr, 40.0f, 640.0f);
const xrParameterTypeExp kEnhancerHighFreqType("Hz", nullptr, 1000.0f, 10000.0f);
const xrParameterTypedB kEnhancerOutputType("%+.1f", "dB", 0, 0, true, -100.0f, 0.0f, "-Inf");

// A function-local static is built on first use, so the table can refer to it whatever the order
// in which namespace-scope objects are initialised.
const xrParameterTypeString& enhancerPhaseType() {
    static const xrParameterTypeString type("+|-", -1);
    return type;
}

// Rows follow the order of Enhancer::Parameter, because the enum value is also the index into
// values.
const xrParameterEntry* enhancerTable() {
    static const xrParameterEntry rows[Enhancer::kNumParameters] = {
        {"LowGain", "Low Gain", &kEnhancerGainType, nullptr, 0, 0, 0.0f, 0},
        {"LowFreq", "Low Freq", &kEnhancerLowFreqType, nullptr, 0, 0, 0.5f, 0},
        {"HighGain", "High Gain", &kEnhancerGainType, nullptr, 0, 0, 0.0f, 0},
        {"HighFreq", "High Freq", &kEnhancerHighFreqType, nullptr, 0, 0, 0.5f, 0},
        {"Harmonics", "Harmonics", &kEnhancerGainType, nullptr, 0, 0, 0.0f, 0},
        {"HarmPhase", "Harm. Phase", &enhancerPhaseType(), nullptr, 0, 0, 0.0f, 0},
        {"Output", "Output", &kEnhancerOutputType, nullptr, 0, 0, 1.0f, 0},
    };
    return rows;
}

// The high output of a crossover, as the enhancer uses it.
float enhancerHighBand(AllpassCrossover& crossover, float x) noexcept {
    double low = 0.0, high = 0.0;
    crossover.process(x, low, high);
    return static_cast<float>(high);
}

} // namespace

Enhancer::Enhancer(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(enhancerTable(), kNumParameters, kNumParameters);
}

Enhancer::~Enhancer() = default;

void Enhancer::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index) {
    case kLowGain:
        lowGain.target = 2.0f * x * x;
        break;
    case kLowFreq:
        lowCoefficient = onePoleCoefficient(kEnhancerLowFreqType.normalisedToPlain(x) / rate);
        break;
    case kHighGain:
        highGain.target = 0.75f * values[kHighGain] * values[kHighGain];
        break;
    case kHighFreq:
        highFrequency = kEnhancerHighFreqType.normalisedToPlain(x) / rate;
        ++changeCounter;
        break;
    case kHarmonics:
    case kHarmPhase:
        // Both controls land here and read the stored values, so it does not matter which was set
        // last. Harmonics 0.5 gives 2 × 0.25 × 2 = 1 with phase 0 and −1 with phase 1.
        harmonics.target = 2.0f * values[kHarmonics] * values[kHarmonics] * (values[kHarmPhase] < 0.5f ? 2.0f : -2.0f);
        break;
    case kOutput:
        outputGain.target = x * x;
        break;
    default:
        break;
    }
    moving = true;
}

void Enhancer::applyHighFrequency() noexcept {
    appliedFrequency = highFrequency;
    for (AllpassCrossover& crossover : crossoverB)
        crossover.setFrequency(2.0 * static_cast<double>(appliedFrequency));
    svfCoefficient = onePoleCoefficient(appliedFrequency);
    // The damping falls as the coefficient rises: 0.5 gives 2.16 − 0.225 = 1.935.
    svfDamping = 2.16f - 0.9f * svfCoefficient * svfCoefficient;
}

bool Enhancer::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    for (int c = 0; c < 2; ++c) {
        crossoverA[c].reset();
        crossoverA[c].setFrequency(1500.0 / static_cast<double>(rate));
        crossoverB[c].reset();
        s1[c] = s2[c] = 0.0f;
    }
    lp1 = lp2 = 0.0f;
    // Coefficients divide by the sample rate, so the stored values go through setParameter again
    // after the base class has prepared. This must precede the snap below, which copies the
    // targets set here.
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    applyHighFrequency();
    // setParameter has just raised changeCounter; levelling both counters keeps the first block
    // from applying the same frequency twice.
    changeCounter = appliedCounter = 0;
    for (Ramp* r : {&lowGain, &highGain, &harmonics, &outputGain}) {
        r->current = r->target;
        r->step = 0.0f;
    }
    moving = false;
    return true;
}

void Enhancer::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    Ramp* const ramps[] = {&outputGain, &lowGain, &highGain, &harmonics};
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        // Nothing is rendered, so pending gain changes may jump. A pending frequency change stays
        // marked by the unequal counters until a block is rendered.
        for (Ramp* r : ramps) {
            r->current = r->target;
            r->step = 0.0f;
        }
        moving = false;
        return;
    }
    if (changeCounter != appliedCounter) {
        appliedCounter = changeCounter;
        applyHighFrequency();
    }
    bool stepping = false;
    if (moving) {
        moving = false;
        for (Ramp* r : ramps) {
            // The step is a fraction of the remaining distance, added once per sample. Below 1e-6
            // the gain lands on its target; otherwise moving stays set so that the next block
            // computes a new step.
            r->step = (r->target - r->current) * smoothingCoefficient;
            if (std::fabs(r->step) < 1e-6f) {
                r->current = r->target;
                r->step = 0.0f;
            } else {
                moving = true;
                stepping = true;
            }
        }
    }
    const float c = svfCoefficient, d = svfDamping;
    for (int i = offset; i < offset + frames; ++i) {
        if (stepping)
            for (Ramp* r : ramps)
                r->current += r->step;
        // The small offset keeps the recursive filters from decaying into denormal numbers during
        // silence.
        const float x[2] = {inputs[0][i] + 1e-8f, inputs[1][i] + 1e-8f};
        lp1 += ((x[0] + x[1]) * lowGain.current - lp1) * lowCoefficient;
        lp2 += (lp1 - lp2) * lowCoefficient;
        // For a constant input both one-poles settle at the same value, so 0.85 of the gained sum
        // remains.
        const float low = lp2 - 0.15f * lp1;
        for (int ch = 0; ch < 2; ++ch) {
            const float h = enhancerHighBand(crossoverA[ch], x[ch]);
            // Dropping the negative half creates the harmonics; the floor keeps the next
            // crossover's input above zero there.
            const float rectified = h > 1e-8f ? h * harmonics.current : 1e-8f;
            const float hh = enhancerHighBand(crossoverB[ch], rectified);
            // With constant input, hp and s1 settle at 0 and s2 at d² × input, so the high band
            // carries no DC.
            const float hp = (x[ch] * d - s1[ch]) * d - s2[ch];
            s1[ch] += c * hp;
            s2[ch] += c * s1[ch];
            const float high = (hp - s1[ch]) * highGain.current;
            outputs[ch][i] = (x[ch] + low + high + hh) * outputGain.current;
        }
    }
}

} // namespace Vantor::Q6Z
