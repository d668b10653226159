/*
 * Compresses a stereo signal from a single peak envelope and mixes the result with the dry input.
 * The setters change targets and envelope coefficients, and process moves the smoothed curve
 * values towards those targets, so a new curve glides in. For each sample the envelope goes
 * through logLevel, its place relative to the knee picks one of three polynomials, and two to the
 * power of the result is the gain. Two rings sharing one index feed the mean-square meters;
 * prepare sizes them and applies the stored parameters again.
 */
#include "dsp/core/dynamics/Dyn3Compressor.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6MeterMath.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeFloat kDyn3CompressorThresholdType("%.1f", "dB", 0, 0, true, -60.0f, 0.0f);
const xrParameterTypePercent kDyn3CompressorPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeExp kDyn3CompressorAttackType("s", nullptr, 0.0001f, 0.3f);
const xrParameterTypeExp kDyn3CompressorReleaseType("s", nullptr, 0.01f, 4.0f);
const xrParameterTypeFloat kDyn3CompressorOutputType("%.1f", "dB", 0, 0, true, 0.0f, 30.0f);

const xrParameterEntry* dyn3Table() {
    static const xrParameterEntry rows[Dyn3Compressor::kNumParameters] = {
        {"Threshold", "Threshold", &kDyn3CompressorThresholdType, nullptr, 0, 0, 0.8f, 0},
        {"Ratio", "Ratio", &Dyn3Compressor::ratioType(), nullptr, 1, 0, 0.75f, 0},
        {"Knee", "Knee", &kDyn3CompressorPercent, nullptr, 2, 0, 0.5f, 0},
        {"Attack", "Attack", &kDyn3CompressorAttackType, nullptr, 3, 0, 0.5f, 0},
        {"Release", "Release", &kDyn3CompressorReleaseType, nullptr, 4, 0, 0.5f, 0},
        {"Output", "Output", &kDyn3CompressorOutputType, nullptr, 5, 0, 0.15f, 0},
        {"Mix", "Mix", &kDyn3CompressorPercent, nullptr, 6, 0, 1.0f, 0},
    };
    return rows;
}

} // namespace

// ---- ratio type -------------------------------------------------------------------------------

const Dyn3Compressor::xrParameterTypeRatioDyn3& Dyn3Compressor::ratioType() noexcept {
    static const xrParameterTypeRatioDyn3 type("%.1f:1", nullptr, nullptr);
    return type;
}

// ---- compressor -------------------------------------------------------------------------------

Dyn3Compressor::Dyn3Compressor(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    log2Table[0] = -10.0f;
    // The factor 1.442695 is 1 / ln 2, so entry i holds log2(i / 4096); entry 2048 is -1. The
    // extra entry at 4096 lets logLevel read j + 1 in its last segment.
    for (int i = 1; i <= 4096; ++i)
        log2Table[static_cast<size_t>(i)] = std::log(static_cast<float>(i) * (1.0f / 4096.0f)) * 1.442695f;
    setParameterTable(dyn3Table(), kNumParameters, kNumParameters);
    for (int64_t i = 0; i < kNumParameters; ++i)
        applyParameter(i, values[i]);
    settle();
}

Dyn3Compressor::~Dyn3Compressor() = default;

void Dyn3Compressor::settle() noexcept {
    smoothed = targets;
    mix = mixTarget;
}

bool Dyn3Compressor::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    smoothingCountdown = 1;
    kneeWidthParameter = 0.0f;
    ratio = 1.0f;
    // One smoothing step is taken every 8 samples, so the time constant is about 8 / 265 s, or 30
    // ms, at any usual rate.
    smoothingRate = 265.0f / rate;
    envelope = 0.1f;
    // The direct setters store no normalised value, so whatever they set is replaced here by the
    // stored parameters.
    for (int64_t i = 0; i < kNumParameters; ++i)
        applyParameter(i, values[i]);
    settle();
    meters.reductionHold = 1.0f;
    meters.outputMeanSquareMax = 0.0f;
    meters.clearPeaks();
    const int32_t length = static_cast<int32_t>(0.7f * rate);
    if (length != windowLength) {
        windowLength = length;
        if (length > 0) {
            outputRing = std::make_unique<float[]>(static_cast<size_t>(length));
            inputRing = std::make_unique<float[]>(static_cast<size_t>(length));
        } else {
            outputRing.reset();
            inputRing.reset();
        }
    }
    if (windowLength > 0) {
        std::fill(outputRing.get(), outputRing.get() + windowLength, 0.0f);
        std::fill(inputRing.get(), inputRing.get() + windowLength, 0.0f);
    }
    ringIndex = 0;
    // The sums must be cleared together with the rings, since each is kept as the running total of
    // the squares in its ring.
    outputSum = inputSum = meters.inputMeanSquareMax = 0.0f;
    // The tail lasts one meter window, the time the sums need to empty after the input stops.
    tailLength = std::max(windowLength, 0);
    return true;
}

void Dyn3Compressor::setParameter(int64_t index, float value) noexcept {
    // Applied only once stored: an index outside the table or a value that is not finite
    // (which the base refuses) changes nothing.
    if (storeParameter(index, value))
        applyParameter(index, value);
}

void Dyn3Compressor::applyParameter(int64_t index, float x) noexcept {
    switch (index) {
    case kThreshold:
        setThresholdFraction(1.0f - x);
        break;
    case kRatio:
        setRatioValue(x);
        break;
    case kKnee:
        setKneeValue(x);
        break;
    case kAttack:
        setAttackTime(kDyn3CompressorAttackType.normalisedToPlain(x));
        break;
    case kRelease:
        setReleaseTime(kDyn3CompressorReleaseType.normalisedToPlain(x));
        break;
    case kOutput:
        setOutputValue(x);
        break;
    case kMix:
        mixTarget = x;
        break;
    default:
        break;
    }
}

float Dyn3Compressor::timeCoefficient(float seconds) const noexcept {
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    // Leaves about a tenth of the distance after the given time: 0.01 s at 44.1 kHz is 441 samples
    // and gives 0.0052, and 0.9948 to the power 441 is about 0.1. Zero seconds gives 1, an
    // immediate jump.
    return 2.3025851f / (2.3025851f + seconds * rate);
}

void Dyn3Compressor::setThresholdFraction(float f) noexcept {
    // Curve levels are in doublings of 6.0206 dB each: f = 0.2 means -12 dB, stored as about
    // -1.99.
    threshold = -60.0f * f / 6.0206f;
    levelsChanged(true);
}

void Dyn3Compressor::setRatioValue(float x) noexcept {
    // The factor 0.99 keeps the divisor above zero: x = 0 gives 1:1, 0.75 about 3.9:1 and 1 gives
    // 100:1.
    ratio = 1.0f / (1.0f - 0.99f * x);
    levelsChanged(true);
}

void Dyn3Compressor::setKneeValue(float x) noexcept {
    // The full knee is 1.5 / log10(2), about 4.98 doublings or 30 dB.
    kneeWidthParameter = 1.5f * x / 0.30103f;
    levelsChanged(true);
}

void Dyn3Compressor::setAttackTime(float seconds) noexcept { attackCoefficient = timeCoefficient(seconds); }

void Dyn3Compressor::setReleaseTime(float seconds) noexcept { releaseCoefficient = timeCoefficient(seconds); }

void Dyn3Compressor::setOutputValue(float x) noexcept {
    outputValue = x;
    levelsChanged(false);
}

void Dyn3Compressor::levelsChanged(bool curve) noexcept {
    targets[kGain] = std::pow(10.0f, 0.05f * kDyn3CompressorOutputType.normalisedToPlain(outputValue));
    if (curve)
        rebuildCurve();
}

void Dyn3Compressor::rebuildCurve() noexcept {
    const double r = ratio, w = kneeWidthParameter, t = threshold;
    const double d = 1.0 / r, q = 1.0 - d;
    const double e = w != 0.0 ? q / (2.0 * w) : 0.0;
    const double low = t - w / 2.0, high = t + w / 2.0;
    // The middle and upper polynomials take x measured from the upper knee edge. The middle one
    // equals -e times (x + w) squared, so it leaves the lower edge at 0 and meets the upper line
    // at -q * w / 2 with the same slope, -q. With t = -2, w = 2 and ratio 4, e is 0.1875; a level
    // at the threshold has x = -1 and gets -0.1875 doublings, about -1.1 dB.
    const double curve[9] = {0.0, 0.0, 0.0, -e, 2.0 * e * (low - high), -e * (high - low) * (high - low),
                             0.0, d - 1.0, (1.0 - d) * (t - high)};
    // The tiny offset gives zero coefficients a nonzero target, which keeps the smoothing from
    // decaying them into denormals.
    for (int k = 0; k < 9; ++k)
        targets[static_cast<size_t>(kCoefficients + k)] = static_cast<float>(curve[k] + 1e-14);
    targets[kLowEdge] = static_cast<float>(low + 1e-14);
    targets[kWidth] = static_cast<float>(high - low + 1e-14);
}

float Dyn3Compressor::logLevel(float level) const noexcept {
    // A non-finite or negative level reads as the table's floor instead of indexing outside it.
    const float scaled = level * 4095.999f;
    if (!(scaled >= 0.0f))
        return log2Table[0];
    // Above level 1 the index stays at 4095 while f keeps growing, which extends the last segment
    // as a straight line.
    const int j = scaled < 4095.0f ? static_cast<int>(scaled) : 4095;
    const float f = std::isfinite(scaled) ? scaled - static_cast<float>(j) : 0.0f;
    const float a = log2Table[static_cast<size_t>(j)];
    return a + (log2Table[static_cast<size_t>(j) + 1] - a) * f;
}

const void* Dyn3Compressor::getProperty(uint64_t id, int64_t& size) {
    size = 4;
    if (const float* reading = meters.read(id))
        return reading;
    size = 0;
    return nullptr;
}

void Dyn3Compressor::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        envelope = 0.0f;
        meters.outputMeanSquareMax = meters.inputMeanSquareMax = 0.0f;
        meters.clearPeaks();
        smoothed[kGain] = targets[kGain];
        smoothed[kLowEdge] = targets[kLowEdge];
        smoothed[kWidth] = targets[kWidth];
        return;
    }
    // The step is fixed for the whole block; once it is below 1e-6 the mix snaps, so it ends
    // exactly on its target.
    float mixStep = (mixTarget - mix) * smoothingCoefficient;
    if (std::fabs(mixStep) < 1e-6f) {
        mix = mixTarget;
        mixStep = 0.0f;
    }
    const float length = static_cast<float>(std::max(windowLength, 1));
    for (int i = offset; i < offset + frames; ++i) {
        mix += mixStep;
        if (--smoothingCountdown <= 0) {
            smoothingCountdown = 8;
            for (size_t k = 0; k < smoothed.size(); ++k)
                smoothed[k] -= (smoothed[k] - targets[k]) * smoothingRate;
        }
        const float left = inputs[0][i];
        const float right = inputs[1][i];
        meters.inputPeaks[0] = std::max(meters.inputPeaks[0], std::fabs(left));
        meters.inputPeaks[1] = std::max(meters.inputPeaks[1], std::fabs(right));
        if (windowLength > 0) {
            const float m = (left + right) * 0.5f;
            const float old = inputRing[static_cast<size_t>(ringIndex)];
            // Swaps the oldest square for the newest. ringIndex may advance only after the output
            // ring has used the same slot.
            inputSum += m * m - old * old;
            inputRing[static_cast<size_t>(ringIndex)] = m;
            meters.inputMeanSquareMax = std::max(meters.inputMeanSquareMax, inputSum / length);
        }
        const float d = std::max(std::fabs(left), std::fabs(right)) + detectorOffset - envelope;
        // Attack closes in on the peak, while release decays towards zero by a fixed proportion,
        // about 20 dB per release time, whatever the input level.
        if (d >= 0.0f)
            envelope += d * attackCoefficient;
        else
            envelope -= releaseCoefficient * envelope;

        // x is first measured from the lower knee edge and, once past it, from the upper edge, as
        // the polynomials in rebuildCurve expect. A negative x after that shift means inside the
        // knee.
        float x = logLevel(envelope) - smoothed[kLowEdge];
        size_t set = 0;
        if (x >= 0.0f) {
            x -= smoothed[kWidth];
            set = x < 0.0f ? 1 : 2;
        }
        const float* c = &smoothed[kCoefficients + 3 * set];
        const float g = std::exp(((c[0] * x + c[1]) * x + c[2]) * ln2);
        if (std::fabs(1.0f - g) > std::fabs(1.0f - meters.reductionHold))
            meters.reductionHold = g;
        // The output gain scales only the compressed path, so it has no effect at mix 0.
        const float wet = mix * smoothed[kGain] * g;
        const float dry = 1.0f - mix;
        const float outLeft = left * dry + left * wet;
        const float outRight = right * dry + right * wet;
        outputs[0][i] = outLeft;
        outputs[1][i] = outRight;
        meters.outputPeaks[0] = std::max(meters.outputPeaks[0], std::fabs(outLeft));
        meters.outputPeaks[1] = std::max(meters.outputPeaks[1], std::fabs(outRight));
        if (windowLength > 0) {
            const float m = (outLeft + outRight) * 0.5f;
            const float old = outputRing[static_cast<size_t>(ringIndex)];
            outputSum += m * m - old * old;
            outputRing[static_cast<size_t>(ringIndex)] = m;
            meters.outputMeanSquareMax = std::max(meters.outputMeanSquareMax, outputSum / length);
            ringIndex = (ringIndex + 1) % windowLength;
        }
    }
}

} // namespace Vantor::Q6Z
