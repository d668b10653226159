/*
 * Shapes transients by comparing a fast and a slow envelope of the same high-passed peak, once for
 * the attack and once for the sustain, and multiplying both channels by one shared gain.
 * setParameter turns normalised values into coefficients and targets; process glides the sustain
 * amount and output gain toward their targets and feeds the meters, which getProperty reads and
 * lets fall back. prepare must run before process, since the coefficients depend on the sample
 * rate and the envelopes must start above zero to be divided.
 */
#include "dsp/effects/eq_tone_distortion/Transient.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6MeterMath.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeBiPercent kTransientBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypePercent kTransientPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeCutBoost kTransientOutputType("%+.1f", "dB", 0, 0, true, -20.0f, 20.0f);
const xrParameterTypeOnOff kTransientOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeExp kTransientEnvType("s", nullptr, 0.00001f, 0.1f);
const xrParameterTypeFloat kTransientCutoffType("%.0f", "Hz", 0, 0, true, 0.0f, 2000.0f);

// The rows follow the order of Transient::Parameter, because setParameter and prepare use the same
// index. The defaults of 0.5 for Attack and Sustain are the neutral centre, where the scale factor
// is 0 and the gain stays 1.
const xrParameterEntry* transientTable() {
    static const xrParameterEntry rows[Transient::kNumValues] = {
        {"Attack", "Attack", &kTransientBiPercent, nullptr, 0, 0, 0.5f, 0},
        {"AttackLength", "Attack Shape", &kTransientPercent, nullptr, 0, 0, 0.5f, 0},
        {"Sustain", "Sustain", &kTransientBiPercent, nullptr, 0, 0, 0.5f, 0},
        {"Output", "Output", &kTransientOutputType, nullptr, 0, 0, 0.5f, 0},
        {"Limit", "Limit", &kTransientOnOff, nullptr, 0, 0, 1.0f, 0},
        {"FastEnv", "Fast Env", &kTransientEnvType, nullptr, 0, 0, 0.5f, 0},
        {"SlowEnv", "Slow Env", &kTransientEnvType, nullptr, 0, 0, 0.8f, 0},
        {"Smooth", "Smooth", &kTransientEnvType, nullptr, 0, 0, 0.8f, 0},
        {"HPFilterCutoff", "HP Filter", &kTransientCutoffType, nullptr, 0, 0, 0.5f, 0},
        {"Curve", "Curve", &kTransientPercent, nullptr, 0, 0, 0.35f, 0},
        {"SustainHPFilterCutoff", "HP Filter", &kTransientCutoffType, nullptr, 0, 0, 0.05f, 0},
    };
    return rows;
}

// A one-pole coefficient with the time constant exp(12x − 12) seconds.
float transientEnvCoefficient(float x, float rate) noexcept {
    // Larger x means a slower envelope: x = 0.5 gives exp(−6) ≈ 2.5 ms, a coefficient of about
    // 0.0091 at 44.1 kHz, while x = 1 gives one second.
    return 1.0f - std::exp(-std::exp(12.0f - 12.0f * x) / rate);
}

} // namespace

Transient::Transient(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(transientTable(), kNumEntries, kNumValues);
}

Transient::~Transient() = default;

void Transient::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    // The fallback rate keeps the divisions below valid while no sample rate is set.
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index) {
    case kAttack:
        // The distance from the centre becomes a factor of 0 to 2.5 and the side is kept apart in
        // a flag: x = 0.25 gives 1.25 with attackNegative set, and process then inverts the
        // finished gain.
        attackAmount = std::fabs((x - 0.5f) * 5.0f);
        attackNegative = x < 0.5f;
        break;
    case kAttackLength:
        // Over x = 0..1 the fast time constant runs from about 1.1 to 5.7 ms and the slow one from
        // about 4 to 27 ms. For the same x the fast one stays shorter, which the ratio in process
        // relies on.
        fastAttackCoefficient = transientEnvCoefficient(0.43f + 0.14f * x, rate);
        slowAttackCoefficient = transientEnvCoefficient(0.54f + 0.16f * x, rate);
        break;
    case kSustain:
        sustainTarget = x;
        break;
    case kOutput:
        // 4.60517 is ln 100, so x = 0..1 spans gains of 0.1 to 10, the ±20 dB the parameter
        // displays.
        outputTarget = std::exp((x - 0.5f) * 4.60517f);
        break;
    case kLimit:
        limit = x > 0.5f;
        break;
    case kFastEnv:
        // Near zero the coefficient becomes 1, so the envelope follows its input without lag.
        fastEnvCoefficient = x < 0.001f ? 1.0f : transientEnvCoefficient(x, rate);
        break;
    case kSlowEnv:
        slowEnvCoefficient = x < 0.001f ? 1.0f : transientEnvCoefficient(x, rate);
        break;
    case kSmooth:
        smoothCoefficient = x < 0.001f ? 1.0f : transientEnvCoefficient(x, rate);
        break;
    case kHPFilterCutoff:
        attackCutoff = 2000.0f * x / rate;
        attackFilter.setCutoffAndResonance(attackCutoff, 0.0f);
        break;
    case kCurve:
        curveFactor = x * 0.9f + 0.1f;
        break;
    case kSustainHPFilterCutoff:
        sustainFilter.setCutoffAndResonance(2000.0f * x / rate, 0.0f);
        break;
    default:
        break;
    }
}

bool Transient::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    tailLength = static_cast<int64_t>(sampleRate);
    // The detectors are put in their high-pass mode before the cutoffs are applied: the mode
    // selects the coefficient curve, so a cutoff set in another mode would differ from the same
    // cutoff set later while running.
    attackFilter.reset();
    attackFilter.setMode(6);
    sustainFilter.reset();
    sustainFilter.setMode(6);
    // Coefficients and cutoffs depend on the sample rate, so the stored values are applied again,
    // including those past kNumEntries.
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    // The targets were just refreshed by the loop above; copying them here starts playback without
    // a glide.
    sustain = sustainTarget;
    output = outputTarget;
    // The envelopes are divisors in process, so they start at a tiny positive value and not at 0.
    fastAttack = slowAttack = fastSustain = slowSustain = 1e-8f;
    attackPeak = sustainPeak = 1.0f;
    inputPeak[0] = inputPeak[1] = outputPeak[0] = outputPeak[1] = 0.0f;
    transientMeter = limiterMeter = 1.0f;
    return true;
}

const void* Transient::getProperty(uint64_t id, int64_t& size) {
    const auto is = [id](const char (&code)[5]) { return id == static_cast<uint64_t>(fourCharCode(code)); };
    float* peak = is("imtl") ? &inputPeak[0]
                  : is("imtr") ? &inputPeak[1]
                  : is("omtl") ? &outputPeak[0]
                  : is("omtr") ? &outputPeak[1]
                               : nullptr;
    if (peak != nullptr) {
        // A read takes the held peak and then halves it: a peak of 0.8 stands at 0.4 for the next
        // read unless louder samples arrive in between.
        meterOut = meterReading(*peak);
        *peak *= 0.5f;
    } else if (is("rmet") || is("lmet")) {
        // A reference is needed because the fall-back below must change the member itself.
        float& gain = is("rmet") ? transientMeter : limiterMeter;
        // The reading is decibels divided by 100: a gain of 0.5 is −6.02 dB and reads about −0.06.
        // The gain then moves half way back to 1, here to 0.75.
        meterOut = std::clamp(20.0f * std::log10(gain) / 100.0f, -1.0f, 1.0f);
        gain += (1.0f - gain) * 0.5f;
    } else {
        size = 0;
        return nullptr;
    }
    size = 4;
    // The result points at a member shared by all meters, so the next successful read overwrites
    // it.
    return &meterOut;
}

void Transient::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        fastSustain = slowSustain = 1e-8f;
        attackPeak = sustainPeak = 1.0f;
        transientMeter = limiterMeter = 1.0f;
        inputPeak[0] = inputPeak[1] = outputPeak[0] = outputPeak[1] = 0.0f;
        return;
    }
    // The sustain step is fixed for the block and added per sample, a linear glide. A step below
    // 1e-6 snaps to the target, which ends the approach.
    float sustainStep = (sustainTarget - sustain) * smoothingCoefficient;
    if (std::fabs(sustainStep) < 1e-6f) {
        sustain = sustainTarget;
        sustainStep = 0.0f;
    }
    const float k = smoothingCoefficient;
    for (int i = offset; i < offset + frames; ++i) {
        const float left = inputs[0][i];
        const float right = inputs[1][i];
        inputPeak[0] = std::max(inputPeak[0], std::fabs(left));
        inputPeak[1] = std::max(inputPeak[1], std::fabs(right));

        // Filter channels 0 and 1 are the first attack stage for left and right, 2 and 3 the
        // second stage fed from them. The indices must stay distinct because the filter keeps a
        // state for each.
        const float a0 = attackFilter.tick(0, left);
        const float a1 = attackFilter.tick(1, right);
        const float l2 = attackFilter.tick(2, 0.5f * a0);
        const float r2 = attackFilter.tick(3, 0.5f * a1);
        const float ls = sustainFilter.tick(0, left);
        const float rs = sustainFilter.tick(1, right);

        // The louder channel drives the detector, so both get the same gain and the stereo image
        // holds. The added 1e-8 keeps the detector above zero in silence, and with it the
        // envelopes used as divisors.
        const float dA = std::max(std::fabs(0.5f * r2), std::fabs(0.5f * l2) + 1e-8f);
        const float dS = std::max(std::fabs(rs), std::fabs(ls) + 1e-8f);
        // The peak jumps up at once and falls back at the rate of smoothCoefficient.
        attackPeak = dA > attackPeak ? dA : attackPeak + smoothCoefficient * (dA - attackPeak);
        sustainPeak = dS > sustainPeak ? dS : sustainPeak + smoothCoefficient * (dS - sustainPeak);

        fastAttack += fastAttackCoefficient * (attackPeak - fastAttack);
        slowAttack += slowAttackCoefficient * (attackPeak - slowAttack);
        fastSustain += fastEnvCoefficient * (sustainPeak - fastSustain);
        slowSustain += slowEnvCoefficient * (sustainPeak - slowSustain);

        float gA = 1.0f;
        // A leading fast envelope marks an onset. The part of the ratio above 2 is compressed by
        // curveFactor: with q = 4 and a factor of 0.415, q becomes 2.83, and an amount of 1.25
        // gives a gain of about 3.29. For a negative attack the ratio stays 4, giving 4.75, which
        // is inverted below to about 0.21.
        if (fastAttack > slowAttack) {
            float q = fastAttack / slowAttack;
            if (q > 2.0f)
                q = (q - 2.0f) * (attackNegative ? 1.0f : curveFactor) + 2.0f;
            gA = (q - 1.0f) * attackAmount + 1.0f;
        }
        sustain += sustainStep;
        float gS = 1.0f;
        // A leading slow envelope marks a decay. With q = 1.5, a sustain of 0.6 gives 1.5, and 0.4
        // gives the same value inverted below, about 0.67.
        if (slowSustain > fastSustain) {
            float q = slowSustain / fastSustain;
            if (q > 2.0f)
                q = (q - 2.0f) * curveFactor + 2.0f;
            gS = (q - 1.0f) * std::fabs((sustain - 0.5f) * 10.0f) + 1.0f;
        }
        // Both gains are at least 1 up to here, so the inversion yields a cut between 0 and 1 and
        // never divides by zero.
        if (attackNegative)
            gA = 1.0f / gA;
        if (sustain < 0.5f)
            gS = 1.0f / gS;
        const float gain = gA * gS;
        if (std::fabs(1.0f - gain) > std::fabs(1.0f - transientMeter))
            transientMeter = gain;

        output += k * (outputTarget - output);
        float outLeft = left * gain * output;
        float outRight = right * gain * output;
        float c = 1.0f;
        if (limit) {
            // The overshoot is measured before clipping, for the meter: a louder channel at 2.0
            // gives c = 2 and a reading of 0.5, while the samples themselves are clipped to ±1.
            c = std::max({std::fabs(outLeft), std::fabs(outRight), 1.0f});
            if (std::fabs(outLeft) > 1.0f)
                outLeft = outLeft > 0.0f ? 1.0f : -1.0f;
            if (std::fabs(outRight) > 1.0f)
                outRight = outRight > 0.0f ? 1.0f : -1.0f;
        }
        limiterMeter = std::min(limiterMeter, 1.0f / c);
        // Both inputs of this frame were read before either output is written, so processing in
        // place works.
        outputs[0][i] = outLeft;
        outputs[1][i] = outRight;
        outputPeak[0] = std::max(outputPeak[0], std::fabs(outLeft));
        outputPeak[1] = std::max(outputPeak[1], std::fabs(outRight));
    }
}

} // namespace Vantor::Q6Z
