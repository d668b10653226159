/*
 * Limits the high band of a stereo signal and adds the low band back at unit gain, using one gain
 * for both channels. applyParameter turns normalised values into linear factors and a
 * rate-dependent tuning, which is why prepare runs it again. In each block process hands a changed
 * tuning to both crossovers, then moves the gain towards a target taken from the louder high band.
 * The lowest gain waits in meterHold until getProperty collects it.
 */
#include "dsp/core/dynamics/DeEsser.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeOnOff kDeEsserOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeExp kTuneType("Hz", nullptr, 1000.0f, 16000.0f);
const xrParameterTypeFloat kDeEsserThresholdType("%.1f", "dB", 0, 0, true, -60.0f, 0.0f);
const xrParameterTypeFloat kPressureType("%.1f", "dB", 0, 0, true, 0.0f, 20.0f);
// The fixed ballistics, read at 0.25 and 0.5.
const xrParameterTypeExp kAttackTime("s", nullptr, 0.00001f, 0.1f);
const xrParameterTypeExp kReleaseTime("s", nullptr, 0.001f, 1.0f);

// Row order must match the Parameter enum, because applyParameter is called with the same index
// that reads values.
const xrParameterEntry kDeEsserRows[DeEsser::kNumParameters] = {
    {"Mode", "Key Listen", &kDeEsserOnOff, nullptr, 0, 0, 0.0f, 0},
    {"Freq", "Tune", &kTuneType, nullptr, 1, 0, 0.5f, 0},
    {"Thresh", "Threshold", &kDeEsserThresholdType, nullptr, 2, 0, 0.5f, 0},
    {"Pressure", "Pressure", &kPressureType, nullptr, 3, 0, 0.0f, 0},
};

} // namespace

DeEsser::DeEsser(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(kDeEsserRows, kNumParameters, kNumParameters);
    for (int64_t i = 0; i < kNumParameters; ++i)
        applyParameter(i, values[i]);
}

DeEsser::~DeEsser() = default;

const void* DeEsser::getProperty(uint64_t id, int64_t& size) {
    if (id != 5) {
        size = 0;
        return nullptr;
    }
    // The value 2 marks a hold with nothing new, since gain never exceeds 1; a second read before
    // the next block returns the previous reading.
    if (meterHold < 2.0f) {
        meterValue = meterHold;
        meterHold = 2.0f;
    }
    size = 4;
    return &meterValue;
}

bool DeEsser::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // The band split starts empty (a value that reached it, NaN included, is gone); its
    // frequency is set again at the next block (appliedTune below).
    crossoverLeft.reset();
    crossoverRight.reset();
    for (int64_t i = 0; i < kNumParameters; ++i)
        applyParameter(i, values[i]);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    // With these one-pole coefficients the gain covers about 63% of the remaining distance in the
    // given time, whatever the sample rate.
    attackCoefficient = 1.0f - std::exp(-1.0f / (kAttackTime.normalisedToPlain(0.25f) * rate));
    releaseCoefficient = 1.0f - std::exp(-1.0f / (kReleaseTime.normalisedToPlain(0.5f) * rate));
    gain = 1.0f;
    meterValue = 1.0f;
    meterHold = 2.0f;
    appliedTune = -1.0f;
    return true;
}

void DeEsser::setParameter(int64_t index, float value) noexcept {
    // Applied only once stored: an index outside the table or a value that is not finite
    // (which the base refuses) changes nothing.
    if (storeParameter(index, value))
        applyParameter(index, value);
}

void DeEsser::applyParameter(int64_t index, float x) noexcept {
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index) {
    case kKeyListen:
        mode = kDeEsserOnOff.normalisedToIndex(x) + 1;
        break;
    case kTune:
        tune = kTuneType.normalisedToPlain(x) * 1.5f / rate;
        break;
    case kThreshold:
        // Reciprocal of the threshold as a linear level: x = 0.5 means -30 dB and gives about
        // 31.6, so a peak of 0.0316 lands at 1.
        thresholdFactor = std::exp((1.0f - x) * 6.9078f);
        break;
    case kPressure:
        pressureFactor = std::exp(x * 2.3026f);
        break;
    default:
        break;
    }
}

void DeEsser::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        meterHold = 1.0f;
        gain = 1.0f;
        return;
    }
    if (tune != appliedTune) {
        appliedTune = tune;
        crossoverLeft.setFrequency(appliedTune);
        crossoverRight.setFrequency(appliedTune);
    }
    const float lift = thresholdFactor * pressureFactor;
    for (int i = offset; i < offset + frames; ++i) {
        double lowLeft = 0.0, highLeftD = 0.0, lowRight = 0.0, highRightD = 0.0;
        crossoverLeft.process(inputs[0][i] + 1e-8f, lowLeft, highLeftD);
        crossoverRight.process(inputs[1][i] + 1e-8f, lowRight, highRightD);
        const float highLeft = static_cast<float>(highLeftD);
        const float highRight = static_cast<float>(highRightD);
        const float v = std::max(std::fabs(highLeft), std::fabs(highRight)) * lift;
        // Because v already includes the pressure, a steady peak settles at the threshold. With
        // -30 dB and 20 dB of pressure, a high-band peak of 0.1 gives v = 31.6 and a target of
        // 0.0316; times the pressure factor 10, the peak leaves at 0.0316.
        const float target = v < 1.0f ? 1.0f : 1.0f / v;
        gain += (target - gain) * (target >= gain ? releaseCoefficient : attackCoefficient);
        meterHold = std::min(meterHold, gain);
        // Key Listen changes only what is output; the gain and its meter keep running.
        if (mode == 2) {
            outputs[0][i] = highLeft;
            outputs[1][i] = highRight;
        } else {
            const float g = pressureFactor * gain;
            outputs[0][i] = static_cast<float>(lowLeft) + highLeft * g;
            outputs[1][i] = static_cast<float>(lowRight) + highRight * g;
        }
    }
}

} // namespace Vantor::Q6Z
