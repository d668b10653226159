/*
 * Turns a stereo signal down while it is quiet: one envelope, fed by the louder channel, is
 * compared with a threshold, and the resulting gain goes to both channels alike. Parameter changes
 * pass through applyParameter, which turns normalised values into targets and coefficients;
 * process then moves the working values towards those targets. settle skips the glide where
 * nothing is sounding. Along the way process gathers peaks and the lowest gain, which getProperty
 * reads and lets decay.
 */
#include "dsp/core/dynamics/Expander.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

// Of these types applyParameter reads the threshold and range ones. Attack, release and output are
// computed from the normalised value by formulas of their own, so changing a range there alters
// what the type converts, not the sound.
const xrParameterTypeFloat kExpanderThresholdType("%.1f", "dB", 0, 0, true, -40.0f, 0.0f);
const xrParameterTypeFloat kExpanderRangeType("%.1f", "dB", 0, 0, true, 0.0f, 40.0f);
const xrParameterTypeExp kExpanderAttackType("s", nullptr, 0.00001f, 0.1f);
const xrParameterTypeExp kExpanderReleaseType("s", nullptr, 0.01f, 10.0f);
const xrParameterTypeCutBoost kExpanderOutputType("%+.1f", "dB", 0, 0, false, -20.0f, 20.0f);

// Rows stand in the order of the Parameter enum, because the same index selects the row, the
// stored value and the case in applyParameter.
const xrParameterEntry* expanderTable() {
    static const xrParameterEntry rows[Expander::kNumParameters] = {
        {"Threshold", "Threshold", &kExpanderThresholdType, nullptr, 0, 0, 0.5f, 0},
        {"Ratio", "Ratio", &Expander::ratioType(), nullptr, 1, 0, 0.505f, 0},
        {"Range", "Range", &kExpanderRangeType, nullptr, 2, 0, 0.5f, 0},
        {"Attack", "Attack", &kExpanderAttackType, nullptr, 3, 0, 0.25f, 0},
        {"Release", "Release", &kExpanderReleaseType, nullptr, 4, 0, 0.25f, 0},
        {"Output", "Output", &kExpanderOutputType, nullptr, 5, 0, 0.5f, 0},
    };
    return rows;
}

// A meter reading: 0 at -100 dB (and below), 1 at full scale.
float peakMeter(float& peak) noexcept {
    // The reading uses the peak as it was and halves it for the next one, so without new signal
    // the meter drops about 6 dB per read. A peak of 0.1 is -20 dB and reads 0.8; a zero peak
    // gives minus infinity, which the clamp lifts to -100 dB.
    const float b = peak;
    peak *= 0.5f;
    return std::max(-100.0f, 20.0f * std::log10(b)) * 0.01f + 1.0f;
}

} // namespace

// ---- ratio type -------------------------------------------------------------------------------

const Expander::xrParameterTypeExpanderRatio& Expander::ratioType() noexcept {
    static const xrParameterTypeExpanderRatio type("1:%.1f", "1:%.0f", "1:");
    return type;
}

// ---- expander ---------------------------------------------------------------------------------

Expander::Expander(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(expanderTable(), kNumParameters, kNumParameters);
    for (int64_t i = 0; i < kNumParameters; ++i)
        applyParameter(i, values[i]);
    settle();
    outputGain = outputGainTarget;
}

Expander::~Expander() = default;

const void* Expander::getProperty(uint64_t id, int64_t& size) {
    size = 4;
    if (id == static_cast<uint64_t>(fourCharCode("imtl")))
        propertyValue = peakMeter(inputPeaks[0]);
    else if (id == static_cast<uint64_t>(fourCharCode("imtr")))
        propertyValue = peakMeter(inputPeaks[1]);
    else if (id == static_cast<uint64_t>(fourCharCode("omtl")))
        propertyValue = peakMeter(outputPeaks[0]);
    else if (id == static_cast<uint64_t>(fourCharCode("omtr")))
        propertyValue = peakMeter(outputPeaks[1]);
    else if (id == static_cast<uint64_t>(fourCharCode("rmet"))) {
        // Returns the lowest gain since the last reading, then moves the hold halfway back to 1. A
        // hold of 0.1 reads -0.2 and becomes 0.55, which reads about -0.05 next time if no lower
        // gain arrives.
        const float b = meterHold;
        meterHold = (meterHold - 1.0f) * 0.5f + 1.0f;
        lastRawProperty = b;
        propertyValue = std::clamp(20.0f * std::log10(b) / 100.0f, -1.0f, 1.0f);
    } else {
        size = 0;
        return nullptr;
    }
    // The pointer leads to one member shared by all meters, so the next successful reading
    // overwrites the value.
    return &propertyValue;
}

bool Expander::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // The attack and release coefficients depend on the sample rate, so they are derived again
    // here. This has to come before settle, which copies the targets it sets.
    for (int64_t i = 0; i < kNumParameters; ++i)
        applyParameter(i, values[i]);
    envelope = 1e-8f;
    outputGain = outputGainTarget;
    inputPeaks[0] = inputPeaks[1] = outputPeaks[0] = outputPeaks[1] = 0.0f;
    meterHold = 1.0f;
    settle();
    return true;
}

// The output gain is not among the values moved here; the constructor and prepare set it
// themselves.
void Expander::settle() noexcept {
    threshold = thresholdTarget;
    exponent = exponentTarget;
    floor = floorTarget;
}

void Expander::setParameter(int64_t index, float value) noexcept {
    // Applied only once stored: an index outside the table or a value that is not finite
    // (which the base refuses) changes nothing.
    if (storeParameter(index, value))
        applyParameter(index, value);
}

void Expander::applyParameter(int64_t index, float x) noexcept {
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index) {
    case kThreshold:
        thresholdTarget = std::pow(10.0f, 0.05f * kExpanderThresholdType.normalisedToPlain(x));
        break;
    case kRatio:
        // The exponent grows with the square of the control: 0 gives exponent 0, hence gain 1 at
        // any level, 0.5 gives 2.5 and 1 gives 10.
        exponentTarget = 10.0f * x * x;
        break;
    case kRange:
        floorTarget = std::pow(10.0f, -0.05f * kExpanderRangeType.normalisedToPlain(x));
        break;
    case kAttack:
        // The bottom hundredth of the control makes the attack instant, as a coefficient of 1 puts
        // the envelope on the input in one frame. Elsewhere the inner exponential is a rate per
        // second: 0.25 gives about 13360, a time constant near 75 microseconds.
        attackCoefficient = x < 0.01f ? 1.0f : 1.0f - std::exp(-std::exp(12.0f - 10.0f * x) / rate);
        break;
    case kRelease:
        releaseCoefficient = 1.0f - std::exp(-std::exp(4.5f - 6.7f * x) / rate);
        break;
    case kOutput:
        // 4.60517 is ln 100, so the control spans a factor of 100 around unity: 0 gives 0.1, 0.5
        // gives 1 and 1 gives 10.
        outputGainTarget = std::exp((x - 0.5f) * 4.60517f);
        break;
    default:
        break;
    }
}

void Expander::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        envelope = 1e-8f;
        inputPeaks[0] = inputPeaks[1] = outputPeaks[0] = outputPeaks[1] = 0.0f;
        meterHold = 1.0f;
        settle();
        return;
    }
    // The step is worked out once per block and added on each frame. A step under 1e-6 comes back
    // as 0, which tells the lines below to put the value exactly on its target.
    const auto stepTowards = [this](float target, float current) {
        const float step = (target - current) * smoothingCoefficient;
        return std::fabs(step) < 1e-6f ? 0.0f : step;
    };
    const float thresholdStep = stepTowards(thresholdTarget, threshold);
    const float exponentStep = stepTowards(exponentTarget, exponent);
    const float floorStep = stepTowards(floorTarget, floor);
    if (thresholdStep == 0.0f)
        threshold = thresholdTarget;
    if (exponentStep == 0.0f)
        exponent = exponentTarget;
    if (floorStep == 0.0f)
        floor = floorTarget;

    for (int i = offset; i < offset + frames; ++i) {
        threshold += thresholdStep;
        exponent += exponentStep;
        floor += floorStep;
        const float left = inputs[0][i];
        const float right = inputs[1][i];
        inputPeaks[0] = std::max(inputPeaks[0], std::fabs(left));
        inputPeaks[1] = std::max(inputPeaks[1], std::fabs(right));
        // The tiny offset keeps the detector input above zero, so the envelope does not fade to
        // nothing and its logarithm stays finite.
        const float d = std::max(std::fabs(right), std::fabs(left) + 1e-8f);
        envelope += (d - envelope) * (d > envelope ? attackCoefficient : releaseCoefficient);
        // With envelope 0.05, threshold 0.1 and exponent 2 the gain is 0.5 squared, 0.25, unless
        // the floor is higher. The negated test also catches an envelope that is not a number and
        // gives it the floor.
        float gain = 1.0f;
        if (!(envelope > 0.0f))
            gain = floor;
        else if (threshold > envelope)
            gain = std::max(floor, std::exp(std::log(envelope / threshold) * exponent));
        meterHold = std::min(meterHold, gain);
        // Unlike the three values above, the output gain recomputes its step on every frame, so it
        // approaches the target along an exponential curve.
        outputGain += (outputGainTarget - outputGain) * smoothingCoefficient;
        const float g = gain * outputGain;
        outputs[0][i] = left * g;
        outputs[1][i] = right * g;
        outputPeaks[0] = std::max(outputPeaks[0], std::fabs(outputs[0][i]));
        outputPeaks[1] = std::max(outputPeaks[1], std::fabs(outputs[1][i]));
    }
}

} // namespace Vantor::Q6Z
