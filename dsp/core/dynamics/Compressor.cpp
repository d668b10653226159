/*
 * Compresses audio by following the power of a key signal and looking up a gain for it. Each
 * processing method passes the louder channel's square to detect, which updates the envelope,
 * reads the static curve through targetGain and moves the shared gain towards the result. The
 * curve table, threshold factor and time coefficients are derived in applyParameter when a
 * parameter changes, so the sample loop only reads them. prepare must run before processing and
 * after a change of sample rate, because the coefficients depend on the rate. Both channels get
 * the same gain, which keeps the stereo image in place.
 */
#include "dsp/core/dynamics/Compressor.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeBiPercent kKneeType("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeFloat kCompressorThresholdType("%.1f", "dB", 0, 0, true, -40.0f, 0.0f);
const xrParameterTypeExp kCompressorAttackType("s", nullptr, 0.00001f, 0.1f);
const xrParameterTypeExp kCompressorReleaseType("s", nullptr, 0.01f, 10.0f);
const xrParameterTypeCutBoost kSensType("%+.1f", "dB", 0, 0, false, -12.0f, 12.0f);
const xrParameterTypeCutBoost kCompressorOutputType("%+.1f", "dB", 0, 0, false, -20.0f, 20.0f);
const xrParameterTypePercent kCompressorPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);

const xrParameterTypeString& modeType() {
    static const xrParameterTypeString type("Peak|RMS|Opto", -1);
    return type;
}

// The rows keep pointers to the parameter types, so each type must live as long as the program, as
// the statics here do.
const xrParameterEntry* compressorTable() {
    static const xrParameterEntry rows[Compressor::kNumValues] = {
        {"Mode", "Mode", &modeType(), nullptr, 0, 0, 0.0f, 0},
        {"Knee", "Knee", &kKneeType, nullptr, 1, 0, 0.5f, 0},
        {"Threshold", "Threshold", &kCompressorThresholdType, nullptr, 2, 0, 0.5f, 0},
        {"Ratio", "Ratio", &Compressor::ratioType(), nullptr, 3, 0, 0.505f, 0},
        {"Attack", "Attack", &kCompressorAttackType, nullptr, 4, 0, 0.5f, 0},
        {"Release", "Release", &kCompressorReleaseType, nullptr, 5, 0, 0.5f, 0},
        {"LowSens", "Low Sens", &kSensType, nullptr, 6, 0, 0.5f, 0},
        {"HighSens", "High Sens", &kSensType, nullptr, 7, 0, 0.5f, 0},
        {"Output", "Output", &kCompressorOutputType, nullptr, 8, 0, 0.5f, 0},
        {"Punch", "Punch", &kCompressorPercent, nullptr, 9, 0, 0.5f, 0},
        {"Adapt", "Adapt", &kCompressorPercent, nullptr, 10, 0, 0.0f, 0},
        {"AdaptRate", "Adapt Rate", &kCompressorPercent, nullptr, 11, 0, 0.33f, 0},
    };
    return rows;
}

// Output level in dB of point i (input -18 + 3i dB relative to the threshold) per curve.
constexpr float kKneeCurves[5][17] = {
    {-18.0f, -15.5f, -13.1f, -11.1f, -9.0f, -7.3f, -5.6f, -4.2f, -3.0f, -2.0f, -1.3f, -0.7f, -0.4f, -0.2f, 0.0f, 0.0f, 0.0f},
    {-18.0f, -15.0f, -12.0f, -9.0f, -6.3f, -4.2f, -2.7f, -1.4f, -0.6f, -0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {-18.0f, -15.0f, -12.0f, -9.0f, -6.0f, -3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {-18.0f, -15.0f, -12.0f, -9.0f, -6.0f, -3.0f, 0.0f, 2.2f, 3.2f, 3.0f, 2.1f, 1.2f, 0.7f, 0.3f, 0.2f, 0.0f, 0.0f},
    {-18.0f, -15.0f, -12.0f, -9.0f, -6.0f, -3.0f, 0.0f, 1.8f, 2.5f, 2.5f, 2.2f, 2.8f, 4.1f, 6.3f, 9.0f, 12.0f, 15.0f},
};

// std::clamp would pass NaN through, and converting that to an integer curve index is undefined,
// so NaN becomes 0.
float clampUnit(float x) noexcept { return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f); }

} // namespace

// ---- ratio type -------------------------------------------------------------------------------

const Compressor::xrParameterTypeCompressorRatio& Compressor::ratioType() noexcept {
    static const xrParameterTypeCompressorRatio type("%.1f:1", "%.0f:1", nullptr);
    return type;
}

// ---- compressor -------------------------------------------------------------------------------

Compressor::Compressor(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(compressorTable(), kNumEntries, kNumValues);
    // Builds the knee curve and gain table at once, so getProperty has a curve to hand out before
    // prepare runs.
    applyParameter(kKnee, values[kKnee]);
}

Compressor::~Compressor() = default;

const void* Compressor::getProperty(uint64_t id, int64_t& size) {
    if (id == 13 || id == static_cast<uint64_t>(fourCharCode("KNEE"))) {
        // 17 floats of 4 bytes; the caller gets a pointer to the live array, not a copy.
        size = 68;
        return kneeCurve;
    }
    if (id == static_cast<uint64_t>(fourCharCode("rmet"))) {
        const float c = std::min(1.0f, meterHold);
        // Reading the meter changes it: each read lets the held gain fall back halfway to 1, so
        // 0.1 becomes 0.55 unless detect pulls it down again.
        meterHold = (meterHold - 1.0f) * 0.5f + 1.0f;
        meterRaw = c;
        // Scaled so that 100 dB is 1: a held gain of 0.1 is -20 dB and reads -0.2. A gain of 0
        // would give minus infinity, which the clamp turns into -1.
        meterValue = std::clamp(20.0f * std::log10(c) / 100.0f, -1.0f, 1.0f);
        size = 4;
        return &meterValue;
    }
    size = 0;
    return nullptr;
}

bool Compressor::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    lowState[0] = lowState[1] = highState[0] = highState[1] = 0.0f;
    // Mode goes first because it stores its own Punch and Adapt presets; the loop then derives
    // from the stored values. Knee needs no call of its own, since Ratio rebuilds the same table.
    applyParameter(kMode, values[kMode]);
    for (int64_t i = kKnee + 1; i < kNumValues; ++i)
        applyParameter(i, values[i]);
    adaptiveLevel = 0.0f;
    gain = 1.0f;
    envelope = 0.0f;
    detectorLevel = 0.0f;
    meterHold = 1.0f;
    // Starts at the target so that the first block does not glide up from an old level.
    outputGain = outputGainTarget;
    return true;
}

void Compressor::setParameter(int64_t index, float value) noexcept {
    // Applied only once stored: an index outside the table or a value that is not finite
    // (which the base refuses) changes nothing.
    if (storeParameter(index, value))
        applyParameter(index, value);
}

void Compressor::setOutputGainOverride(float linearGain) noexcept {
    // From here on a change of the Output parameter no longer moves the gain target.
    outputOverride = true;
    outputGainTarget = linearGain;
}

void Compressor::rebuildGainTable() noexcept {
    // Values from outside 0..1 (a damaged preset) would read past the curve table.
    const float knee = clampUnit(values[kKnee]);
    const float ratio = clampUnit(values[kRatio]);
    // The factor 3.999 keeps o + 1 within the five curves even at knee 1. Knee 0.5 gives 1.9995,
    // so curve 1 and curve 2 are blended almost wholly towards curve 2.
    const int o = std::min(3, static_cast<int>(knee * 3.999f));
    const float f = knee * 3.999f - static_cast<float>(o);
    for (int i = 0; i < 17; ++i) {
        const float m = -18.0f + 3.0f * static_cast<float>(i);
        float t = kKneeCurves[o][i] + (kKneeCurves[o + 1][i] - kKneeCurves[o][i]) * f;
        // Ratio 0 gives back the input level m, hence unity gain, and ratio 1 gives the full
        // curve. At m = 12 with a curve value of 0, ratio 0.5 gives 6.
        t = (t - m) * ratio + m;
        kneeCurve[i] = t;
        // The constant is ln 2 / 6, which counts 6 dB as a factor of two: a 6 dB reduction gives a
        // gain of 0.5.
        gainTable[i] = std::exp((t - m) * 0.1155245f);
    }
    // Above +30 dB the last 3 dB step repeats, which continues the curve at the same slope up to
    // entry 31.
    const float r = gainTable[16] / gainTable[15];
    for (int j = 1; j <= 15; ++j)
        gainTable[16 + j] = gainTable[16 + j - 1] * r;
}

void Compressor::applyThreshold() noexcept {
    // 9.21034 is ln 10000, the 40 dB threshold range expressed as power. At threshold 1, a
    // full-scale power of 1 gives about 126, close to the level 128 where the table has its 0 dB
    // point. The result depends on `opto`, so a mode change must recompute it.
    thresholdFactor = std::exp((1.45f - values[kThreshold]) * 9.21034f) * (opto ? 4.0f : 2.0f);
}

void Compressor::applyParameter(int64_t index, float x) noexcept {
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    // One-pole coefficient for a rate of exp(exponent) per second; a larger exponent is faster.
    // Attack 0.5 gives exp(7), about 1097 per second or 0.9 ms.
    const auto timeCoefficient = [rate](float exponent) { return 1.0f - std::exp(-std::exp(exponent) / rate); };
    switch (index) {
    case kMode: {
        const int mode = std::clamp(modeType().normalisedToIndex(x), 0, 2);
        opto = mode == 2;
        static constexpr float kPunchPreset[3] = {0.0f, 0.4f, 0.1f};
        static constexpr float kAdaptPreset[3] = {0.75f, 0.0f, 0.25f};
        // Goes through setParameter so that the stored value changes along with the coefficient; a
        // mode change therefore replaces the Punch and Adapt settings.
        setParameter(kPunch, kPunchPreset[mode]);
        setParameter(kAdapt, kAdaptPreset[mode]);
        // RMS averages the squared input over about 1 ms; with 1.0 the detector takes each
        // sample's power directly.
        detectorCoefficient = mode == 1 ? 1000.0f / rate : 1.0f;
        applyThreshold();
        break;
    }
    case kKnee:
    case kRatio:
        rebuildGainTable();
        break;
    case kThreshold:
        applyThreshold();
        break;
    case kAttack:
        // The lowest settings skip the smoothing, and the gain drops to its target within one
        // sample.
        attackCoefficient = x < 0.01f ? 1.0f : timeCoefficient(12.0f - 10.0f * x);
        break;
    case kRelease:
        releaseCoefficient = timeCoefficient(4.5f - 6.7f * x);
        break;
    case kPunch:
        punchCoefficient = timeCoefficient(8.0f - 8.0f * x);
        break;
    case kAdaptRate:
        adaptRateCoefficient = timeCoefficient(10.0f - 12.0f * x);
        break;
    case kAdapt:
        adaptAmount = x;
        break;
    case kOutput:
        if (!outputOverride)
            outputGainTarget = std::exp((x - 0.5f) * 4.60517f);
        break;
    case kLowSens:
        // Amount of the low band added to the key: 0 at x = 0.5, 3 at x = 1 (four times the band
        // in total) and -1 at x = 0, which cancels it.
        lowGain = 4.0f * x * x - 1.0f;
        lowCoefficient = onePoleCoefficient((x > 0.5f ? 100.0f : 250.0f) / rate);
        // Near-neutral settings of both bands switch the key filters off, and process then skips
        // them.
        sidechainEq = std::fabs(lowGain) + std::fabs(highGain) > 0.05f;
        break;
    case kHighSens:
        highGain = 4.0f * x * x - 1.0f;
        highCoefficient = onePoleCoefficient((x > 0.5f ? 2500.0f : 800.0f) / rate);
        sidechainEq = std::fabs(lowGain) + std::fabs(highGain) > 0.05f;
        break;
    default:
        break;
    }
}

float Compressor::targetGain(float level) const noexcept {
    // Level 2 is the first table point, 18 dB below the threshold; the compressor leaves anything
    // quieter alone.
    if (level <= 2.0f)
        return 1.0f;
    // A non-finite level takes the last table pair instead of an exponent outside the table.
    if (!std::isfinite(level))
        return gainTable[30];
    int exponent = 0;
    const float half = std::frexp(level, &exponent); // level = half × 2^exponent, half in [0.5, 1)
    const float m = half * 2.0f;                     // level = m × 2^(exponent − 1)
    // Entry k belongs to level 2^(k + 1). Level 6 is 0.75 × 2^3, so k is 1 and the result lies
    // between the entries for 4 and 8.
    const int k = std::clamp(exponent - 2, 0, 30);
    const float v = 2.0f - m;
    // The weight falls from 1 at m = 1 to 0 at m = 2 along a parabola, so neighbouring segments
    // meet without a jump; m = 1.5 gives 0.375.
    const float w = (v * v + v) * 0.5f;
    return gainTable[k + 1] + (gainTable[k] - gainTable[k + 1]) * w;
}

void Compressor::detect(float p) noexcept {
    detectorLevel += (p - detectorLevel) * detectorCoefficient;
    // The small constant keeps the level from decaying into denormal numbers during silence.
    adaptiveLevel += (adaptAmount * detectorLevel + 1e-8f - adaptiveLevel) * adaptRateCoefficient;
    // The envelope rises at once but falls at the Punch rate, and towards the adaptive level
    // rather than the detector level.
    if (detectorLevel > envelope)
        envelope = detectorLevel;
    else
        envelope += (adaptiveLevel - envelope) * punchCoefficient;
    // In opto mode the level is scaled by the gain of the previous sample, so the detector partly
    // reacts to its own reduction.
    float level = envelope * thresholdFactor;
    if (opto)
        level *= gain;
    const float target = targetGain(level);
    // A rising target means less reduction, so the release time applies; a falling one uses the
    // attack time.
    gain += (target - gain) * (target >= gain ? releaseCoefficient : attackCoefficient);
    // Holds the gain farthest from 1 until a meter read relaxes it.
    if (std::fabs(1.0f - gain) > std::fabs(1.0f - meterHold))
        meterHold = gain;
}

void Compressor::processStereoSample(float& left, float& right) noexcept {
    detect(std::max(left * left, right * right));
    // Applies the output target directly, without the glide that process and
    // processSidechainSample use.
    const float g = gain * outputGainTarget;
    left *= g;
    right *= g;
}

void Compressor::processSidechainSample(float& left, float& right, float keyLeft, float keyRight) noexcept {
    detect(std::max(keyLeft * keyLeft, keyRight * keyRight));
    outputGain += (outputGainTarget - outputGain) * smoothingCoefficient;
    const float g = gain * outputGain;
    left *= g;
    right *= g;
}

float Compressor::processMonoSample(float x) noexcept {
    detect(x * x);
    return x * gain * outputGainTarget;
}

void Compressor::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        // The levels are cleared so that the next sound is not judged by the old one. The outputs
        // are not written; the status bit tells the caller that they are silent.
        adaptiveLevel = envelope = detectorLevel = 0.0f;
        meterHold = 1.0f;
        return;
    }
    for (int i = offset; i < offset + frames; ++i) {
        // Both inputs are read before either output is written, so processing in place works.
        const float left = inputs[0][i];
        const float right = inputs[1][i];
        float keyLeft = left, keyRight = right;
        if (sidechainEq) {
            float* keys[2] = {&keyLeft, &keyRight};
            for (int c = 0; c < 2; ++c) {
                // The offset keeps the filter states out of the denormal range when the input is
                // zero.
                const float k = *keys[c] + 1e-8f;
                lowState[c] += (k - lowState[c]) * lowCoefficient;
                highState[c] += (k - highState[c]) * highCoefficient;
                *keys[c] = k + lowGain * lowState[c] + highGain * (k - highState[c]);
            }
        }
        // Only the key is filtered; the gain is applied to the unfiltered input.
        detect(std::max(keyLeft * keyLeft, keyRight * keyRight));
        outputGain += (outputGainTarget - outputGain) * smoothingCoefficient;
        const float g = outputGain * gain;
        outputs[0][i] = left * g;
        outputs[1][i] = right * g;
    }
    // Puts the filters at their resting value for silence, so switching the key filters on later
    // does not start from old audio.
    if (!sidechainEq)
        lowState[0] = lowState[1] = highState[0] = highState[1] = 1e-8f;
}

} // namespace Vantor::Q6Z
