/*
 * Gates a stereo signal frame by frame and, when denoising is on, darkens it with a low-pass whose
 * corner follows the highest frequency band still active. Parameter values are turned into linear
 * thresholds, steps and factors as they are set, and prepare repeats this at the new rate before
 * it builds the detector filters and resets the running state. In process the mean level of both
 * channels reloads a hold countdown, the countdown decides whether the gain rises or falls, and
 * the band detectors listen to the input before that gain while the low-pass works after it.
 */
#include "dsp/core/dynamics/NoiseGate.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeFloat kNoiseGateThresholdType("%.1f", "dB", 0, 0, true, -120.0f, 0.0f);
const xrParameterTypeExp kNoiseGateAttackType("ms", "%.2f", 0.01f, 1000.0f);
const xrParameterTypeFloat kNoiseGateHoldType("%.0f", "ms", 0, 0, true, 0.0f, 1000.0f);
const xrParameterTypeExp kNoiseGateReleaseType("ms", "%.2f", 1.0f, 3000.0f);
const xrParameterTypeFloat kDepthType("%.0f", "dB", 0, 0, true, 0.0f, -120.0f);
const xrParameterTypeOnOff kNoiseGateOnOff("%d", nullptr, 0, 1, true, 1);

// Rows keep the order of Parameter, since one index selects the row, the entry in values and the
// case in applyParameter.
const xrParameterEntry kNoiseGateRows[NoiseGate::kNumParameters] = {
    {"Thresh", "Threshold", &kNoiseGateThresholdType, nullptr, 0, 0, 0.6f, 0},
    {"Attack", "Attack", &kNoiseGateAttackType, nullptr, 1, 0, 0.25f, 0},
    {"Hold", "Hold", &kNoiseGateHoldType, nullptr, 2, 0, 0.25f, 0},
    {"Release", "Release", &kNoiseGateReleaseType, nullptr, 3, 0, 0.25f, 0},
    {"Depth", "Depth", &kDepthType, nullptr, 4, 0, 1.0f, 0},
    {"DenoiseFilter", "Denoise Filter", &kNoiseGateOnOff, nullptr, 5, 0, 0.0f, 0},
    {"DenoiseFilterThresh", "Denoise Threshold", &kNoiseGateThresholdType, nullptr, 6, 0, 0.5f, 0},
};

// Highest band first: chooseCutoff stops at the first active band, so this order lets the
// brightest content decide. The attack and release tables run in parallel, with slower times for
// lower bands.
constexpr float kBandFrequencies[NoiseGate::kBands] = {8000.0f, 4000.0f, 2000.0f, 1000.0f, 500.0f, 250.0f};
constexpr float kBandAttackMs[NoiseGate::kBands] = {0.1f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f};
constexpr float kBandReleaseMs[NoiseGate::kBands] = {20.0f, 30.0f, 50.0f, 70.0f, 80.0f, 120.0f};
// Entry k is the low-pass corner while band k is the highest active one, and lies above that
// band's frequency (10 kHz for the 4 kHz band). The extra last entry, 362 Hz, applies when no band
// is active.
constexpr float kCutoffs[NoiseGate::kBands + 1] = {22000.0f, 10000.0f, 5000.0f, 2500.0f, 1250.0f, 625.0f, 362.0f};

constexpr float kLargestCutoffShare = 0.499f;

// The cut-off glide's share per sample at `rate` for `share` per sample at 44.1 kHz: the glide
// keeps its time in seconds, 1 - (1 - share)^(44100 / rate). (share^(44100 / rate) made the fall
// at 22.05 kHz some 2000 times slower, minutes rather than 45 ms, and at 192 kHz nearly a jump.)
// Computed in double, so that 44.1 kHz keeps exactly the share.
float glideCoefficient(double share, float rate) noexcept {
    return static_cast<float>(1.0 - std::pow(1.0 - share, 44100.0 / static_cast<double>(rate)));
}

float decibels(float dB) noexcept { return std::pow(10.0f, dB / 20.0f); }

// Maps -100 dB to 0 and full scale to 1, so a peak of 0.1 (-20 dB) reads 0.8. A zero peak gives
// minus infinity, which the max turns into 0. Each read also halves the stored peak, so the decay
// speed depends on how often the display asks.
float noiseGateMeterReading(float& peak) noexcept {
    const float b = peak;
    peak *= 0.5f;
    return std::max(-100.0f, 20.0f * std::log10(b)) * 0.01f + 1.0f;
}

} // namespace

NoiseGate::NoiseGate(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(kNoiseGateRows, kNumParameters, kNumParameters);
    for (int64_t i = 0; i < kNumParameters; ++i)
        applyParameter(i, values[i]);
}

NoiseGate::~NoiseGate() = default;

// The 44.1 kHz fallback gives usable values before a rate is known, as in the constructor. The
// result keeps its fraction: 0.1 ms is 4.41 samples.
float NoiseGate::samples(float ms) const noexcept { return ms * 0.001f * (sampleRate > 0.0f ? sampleRate : 44100.0f); }

void NoiseGate::applyParameter(int64_t index, float x) noexcept {
    switch (index) {
    case kThreshold: {
        const float dB = kNoiseGateThresholdType.normalisedToPlain(x);
        openThreshold = decibels(dB);
        // 6 dB lower is about half the amplitude: a gate that opens at 0.1 stays open down to
        // about 0.05.
        closeThreshold = decibels(dB - 6.0f);
        break;
    }
    case kAttack: {
        const float e = samples(kNoiseGateAttackType.normalisedToPlain(x));
        // A full rise from 0 to 1 takes the attack time: 10 ms at 44.1 kHz is 441 samples, so
        // 1/441 per sample. Times under one sample open the gate in a single step.
        attackStep = e < 1.0f ? 1.0f : 1.0f / e;
        break;
    }
    case kHold:
        holdLength = static_cast<int32_t>(std::floor(samples(kNoiseGateHoldType.normalisedToPlain(x))));
        break;
    case kRelease: {
        const float e = samples(kNoiseGateReleaseType.normalisedToPlain(x));
        // Multiplying by this e times gives 0.1, hence 20 dB per release time.
        releaseFactor = e <= 0.0f ? 0.0f : std::pow(0.1f, 1.0f / e);
        break;
    }
    case kDepth:
        // At 0 dB the floor is 1 and the clamp in process pins the gain to unity, so the gate no
        // longer attenuates.
        floor = decibels(kDepthType.normalisedToPlain(x));
        break;
    case kDenoise:
        // Only records the request. process compares it with appliedDenoise and clears the filters
        // before the switch takes effect.
        denoise = x > 0.5f;
        break;
    case kDenoiseThreshold:
        denoiseThreshold = decibels(kNoiseGateThresholdType.normalisedToPlain(x));
        // Discards the halving or doubling left by the last cutoff change, so the new setting
        // counts as it stands until the next one.
        currentDenoiseThreshold = denoiseThreshold;
        break;
    default:
        break;
    }
}

void NoiseGate::setParameter(int64_t index, float value) noexcept {
    // Applied only once stored: an index outside the table or a value that is not finite
    // (which the base refuses) changes nothing.
    if (storeParameter(index, value))
        applyParameter(index, value);
}

void NoiseGate::clearFilters() noexcept {
    for (int k = 0; k < kBands; ++k) {
        bands[k].s1 = bands[k].s2 = 0.0f;
        envelopes[k].value = 0.0f;
    }
    lowPass[0].state = lowPass[1].state = 0.0f;
}

// Starts with the gate open: unity gain, the lower threshold and a countdown of 0, which still
// counts as open for one frame. The filter memories are not touched here; clearFilters does that.
void NoiseGate::resetRunningState() noexcept {
    holdCountdown = 0;
    gain = 1.0f;
    cutoffCoefficient = fallingCoefficient;
    previousCutoff = smoothedCutoff = 22000.0f;
    currentDenoiseThreshold = denoiseThreshold;
    currentThreshold = closeThreshold;
    gainMeterHold = 1.0f;
    inputPeaks[0] = inputPeaks[1] = outputPeaks[0] = outputPeaks[1] = 0.0f;
}

bool NoiseGate::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // Attack, hold and release are stored in samples or per-sample factors, so they must be
    // derived again once the base has taken the new stream.
    for (int64_t i = 0; i < kNumParameters; ++i)
        applyParameter(i, values[i]);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    // Corners stay below half the rate (below 16.3 kHz the 8 kHz detector stood at or past it).
    for (int k = 0; k < kBands; ++k) {
        // Second-order high-pass with a Q of 1 (hence s / 2), with all coefficients divided by a0
        // so that the filter loop needs no division.
        const double w = 2.0 * M_PI * std::min(kBandFrequencies[k], 0.49f * rate) / rate;
        const double s = std::sin(w), c = std::cos(w), a0 = 1.0 + s / 2.0;
        bands[k].b0 = bands[k].b2 = static_cast<float>((1.0 + c) / 2.0 / a0);
        bands[k].b1 = static_cast<float>(-(1.0 + c) / a0);
        bands[k].a1 = static_cast<float>(-2.0 * c / a0);
        bands[k].a2 = static_cast<float>((1.0 - s / 2.0) / a0);
        // The share of the distance to the target left after one sample; after the band's attack
        // time a tenth remains.
        envelopes[k].attack = std::pow(0.1f, 1.0f / samples(kBandAttackMs[k]));
        envelopes[k].release = std::pow(0.1f, 1.0f / samples(kBandReleaseMs[k]));
    }
    clearFilters();
    risingCoefficient = glideCoefficient(0.02, rate);
    fallingCoefficient = glideCoefficient(0.0005, rate);
    // Must follow the glide coefficients, because it copies the falling one into
    // cutoffCoefficient.
    resetRunningState();
    appliedDenoise = denoise;
    return true;
}

const void* NoiseGate::getProperty(uint64_t id, int64_t& size) {
    size = 4;
    if (id == static_cast<uint64_t>(fourCharCode("gmet"))) {
        // Reports the lowest gain held since earlier reads, then moves the hold halfway back to
        // unity: 0.5 becomes 0.75. A gain of 0.1 reads as -0.2, unity as 0.
        const float b = gainMeterHold;
        gainMeterHold = (b - 1.0f) * 0.5f + 1.0f;
        lastRawProperty = b;
        propertyValue = std::clamp(20.0f * std::log10(b) / 100.0f, -1.0f, 1.0f);
    } else if (id == static_cast<uint64_t>(fourCharCode("imtl"))) {
        propertyValue = noiseGateMeterReading(inputPeaks[0]);
    } else if (id == static_cast<uint64_t>(fourCharCode("imtr"))) {
        propertyValue = noiseGateMeterReading(inputPeaks[1]);
    } else if (id == static_cast<uint64_t>(fourCharCode("omtl"))) {
        propertyValue = noiseGateMeterReading(outputPeaks[0]);
    } else if (id == static_cast<uint64_t>(fourCharCode("omtr"))) {
        propertyValue = noiseGateMeterReading(outputPeaks[1]);
    } else {
        size = 0;
        return nullptr;
    }
    // All meters share this one member, so the caller must use the value before the next call
    // overwrites it.
    return &propertyValue;
}

// Runs the detectors from the top band down and returns the corner for the first one above the
// threshold. The search ends there, so lower bands do not advance their filters or envelopes on
// that sample.
float NoiseGate::chooseCutoff(float mid) noexcept {
    for (int k = 0; k < kBands; ++k) {
        Band& b = bands[k];
        const float w = mid - b.a1 * b.s1 - b.a2 * b.s2;
        const float y = std::fabs(b.b0 * w + b.b1 * b.s1 + b.b2 * b.s2);
        b.s2 = b.s1;
        b.s1 = w;
        Envelope& e = envelopes[k];
        e.value = y + (e.value - y) * (y > e.value ? e.attack : e.release);
        if (e.value > currentDenoiseThreshold)
            return kCutoffs[k];
    }
    return kCutoffs[kBands];
}

void NoiseGate::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        appliedDenoise = !denoise; // the filters are cleared at the next processed block
        resetRunningState();
        return;
    }
    if (denoise != appliedDenoise) {
        appliedDenoise = denoise;
        clearFilters();
    }
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    for (int i = offset; i < offset + frames; ++i) {
        const float left = inputs[0][i];
        const float right = inputs[1][i];
        inputPeaks[0] = std::max(inputPeaks[0], std::fabs(left));
        inputPeaks[1] = std::max(inputPeaks[1], std::fabs(right));
        // Each frame above the threshold reloads the whole hold time. With a hold of 0 the gate
        // still counts as open for the frame that crossed it.
        if ((std::fabs(left) + std::fabs(right)) * 0.5f > currentThreshold)
            holdCountdown = holdLength;
        if (holdCountdown >= 0) {
            gain += attackStep;
            // While open the lower threshold applies, and while closing the higher one, so a level
            // between the two keeps the gate in the state it is in.
            currentThreshold = closeThreshold;
        } else {
            gain *= releaseFactor;
            currentThreshold = openThreshold;
        }
        // Ends the attack ramp at unity and the release at Depth; the multiplicative release alone
        // would keep shrinking below that.
        gain = std::clamp(gain, floor, 1.0f);
        float outLeft = left * gain;
        float outRight = right * gain;
        if (appliedDenoise) {
            const float c = chooseCutoff((left + right) * 0.5f);
            if (c != previousCutoff) {
                const bool rising = c > previousCutoff;
                cutoffCoefficient = rising ? risingCoefficient : fallingCoefficient;
                // Hysteresis for the band choice: after a rise the detectors need only half the
                // set level to keep the corner up, after a fall twice the level to raise it again.
                // This keeps the corner from flickering around the threshold.
                currentDenoiseThreshold = denoiseThreshold * (rising ? 0.5f : 2.0f);
                previousCutoff = c;
            }
            smoothedCutoff += (c - smoothedCutoff) * cutoffCoefficient;
            // The low-pass's pole leaves the unit circle at half the rate, which the open filter's
            // 22 kHz passes below 44.1 kHz (at 22.05 kHz it ran to infinity): the corner is held
            // at 0.499 of the rate, above the open 22 kHz at 44.1 kHz.
            const float w = std::min(smoothedCutoff, kLargestCutoffShare * rate) * static_cast<float>(M_PI) / rate;
            // First-order low-pass by the bilinear transform; w is half the corner's angle. At a
            // quarter of the rate w is pi/4, so f is 0 and g 0.5, the plain average of two
            // samples. Since 2g equals 1 + f, the gain at 0 Hz is 1 for every corner.
            const float f = -std::sin(static_cast<float>(M_PI) / 4.0f - w) / std::sin(static_cast<float>(M_PI) / 4.0f + w);
            const float g = (f + 1.0f) * 0.5f;
            for (int ch = 0; ch < 2; ++ch) {
                LowPass& lp = lowPass[ch];
                lp.pole = f;
                lp.b0 = lp.b1 = g;
                const float v = (ch == 0 ? outLeft : outRight) - f * lp.state;
                const float y = g * v + g * lp.state;
                lp.state = v;
                (ch == 0 ? outLeft : outRight) = y;
            }
        }
        outputs[0][i] = outLeft;
        outputs[1][i] = outRight;
        gainMeterHold = std::min(gainMeterHold, gain);
        outputPeaks[0] = std::max(outputPeaks[0], std::fabs(outLeft));
        outputPeaks[1] = std::max(outputPeaks[1], std::fabs(outRight));
        // The countdown stops at -1 while the gate releases, instead of wrapping after 2^31 frames.
        if (holdCountdown >= 0)
            --holdCountdown;
    }
}

} // namespace Vantor::Q6Z
