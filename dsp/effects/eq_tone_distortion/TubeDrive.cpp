#include "dsp/effects/eq_tone_distortion/TubeDrive.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kTubeDrivePercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeFloat kTubeDriveHeadroomType("%+.1f", "dB", 0, 0, true, -30.0f, 0.0f);
const xrParameterTypeCutBoost kTubeDriveOutputType("%+.1f", "dB", 0, 0, true, -20.0f, 20.0f);

const xrParameterEntry* tubeDriveTable() {
    static const xrParameterEntry rows[TubeDrive::kNumParameters] = {
        {"Drive", "Drive", &kTubeDrivePercent, nullptr, 0, 0, 0.0f, 0},
        {"Headroom", "Headroom", &kTubeDriveHeadroomType, nullptr, 0, 0, 0.5f, 0},
        {"Saturation", "Saturation", &kTubeDrivePercent, nullptr, 0, 0, 0.5f, 0},
        {"Output", "Output", &kTubeDriveOutputType, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

// One ramp step: (target − current) × k, snapping below 1e-6.
float tubeDriveStep(float target, float& current, float k) noexcept {
    const float step = (target - current) * k;
    if (std::fabs(step) >= 1e-6f)
        return step;
    current = target;
    return 0.0f;
}

// The emphasis shelf's corner (Hz) for a Saturation x. The drive was voiced at 44.1 kHz with a
// one-pole step of coefficient a = onePoleCoefficient(exp(9.9 - 4.38x) / rate), whose response
// moved with the rate (at Saturation 0.4 its corner, a / (1 - a) of the rate over 2 pi, was
// 4.5 kHz at 44.1 kHz and 3.7 kHz at 192 kHz: a high note's harmonics came out of the curve up to
// 1.8 dB apart). The analog corner that renders as that step did at 44.1 kHz is a / (1 - a)^0.85
// of 44.1 kHz over 2 pi with a taken at 44.1 kHz (a fit: a low note's RMS within 0.03 dB and its
// first ten harmonics within 0.1 dB of the step's at every Saturation).
float emphasisCornerHz(float x) noexcept {
    const float a = onePoleCoefficient(std::exp(9.9f - 4.38f * x) / 44100.0f);
    return 44100.0f / 6.2831855f * a / std::pow(1.0f - a, 0.85f);
}

// The bilinear transform's k (the analog corner over the transform's constant) for a one-pole of
// corner `hz` at `rate`, prewarped at the corner up to a quarter of the rate and at a quarter of
// the rate for a corner above it (up to 32 kHz at the lowest Saturation, which no tangent below
// half the rate reaches): the same analog response at every rate, and stable for any corner.
float bilinearK(float hz, float rate) noexcept {
    const float matched = std::min(hz, 0.25f * rate);
    return std::tan(3.14159265f * matched / rate) * (hz / matched);
}

// One step of a one-pole low-pass integrated by the trapezoidal rule (the bilinear transform's
// one-pole), g = k / (1 + k); returns the low-passed value.
inline float trapezoidLowPass(float& state, float x, float g) noexcept {
    const float v = (x - state) * g;
    const float low = state + v;
    state = low + v;
    return low;
}

// The bend: curve(a) - a.
float bendOf(float a) noexcept {
    return TubeDrive::curve(a) - a;
}

} // namespace

TubeDrive::TubeDrive(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(tubeDriveTable(), kNumParameters, kNumParameters);
}

TubeDrive::~TubeDrive() = default;

float TubeDrive::curve(float a) noexcept {
    if (std::fabs(a) >= 2.0f)
        a = a < 0.0f ? -2.0f : 2.0f;
    return a + a * a * a * (0.002914f * a * a - 0.1025f);
}

void TubeDrive::settleCurve() noexcept {
    for (int c = 0; c < 2; ++c) {
        oversamplers[c].settle(kRestInput, curve(kRestInput) - kRestInput);
        for (float& v : delayed[c])
            v = kRestInput;
    }
    delayPosition = 0;
}

float TubeDrive::bend(int channel, float a) noexcept {
    Halvern::Dsp::SteepOversampler4x& o = oversamplers[channel];
    float values[Halvern::Dsp::SteepOversampler4x::kFactor];
    o.up(a, values);
    for (float& v : values)
        v = bendOf(v);
    const float bent = o.down(values);
    float& slot = delayed[channel][delayPosition];
    const float input = slot;
    slot = a;
    return input + bent;
}

void TubeDrive::setParameter(int64_t index, float x) noexcept {
    if (index >= 0 && index < valueCount && x != values[index])
        Q6Effect::setParameter(index, x);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index) {
    case kDrive: {
        const float c = (x * x + 0.5f) * x + 0.072f;
        const float makeup = c < 0.1f ? 0.15f / c : 0.5f - std::log10(c);
        outputTarget = std::exp(4.6f * (values[kOutput] - 0.5f)) * compensation * makeup;
        driveTarget = ((c - 0.072f) * 2.0f * values[kHeadroom] + 0.072f) * headroomGain;
        break;
    }
    case kHeadroom:
        headroomGain = 24.0f * std::exp(2.0f - 4.0f * x);
        compensation = 6.66667f / headroomGain;
        setParameter(kDrive, values[kDrive]);
        break;
    case kSaturation: {
        const float k = bilinearK(emphasisCornerHz(x), rate);
        emphasisTarget = k / (1.0f + k);
        smoothTarget = k / (4.0f + k);
        break;
    }
    case kOutput:
        setParameter(kDrive, values[kDrive]);
        break;
    default:
        break;
    }
}

void TubeDrive::snapRamps() noexcept {
    drive = driveTarget;
    output = outputTarget;
    emphasis = emphasisTarget;
    smooth = smoothTarget;
}

bool TubeDrive::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    emphasisState[0] = emphasisState[1] = outputState[0] = outputState[1] = 0.0f;
    dcState[0] = dcState[1] = kBiasPoint;
    subState[0] = subState[1] = 0.0f;
    settleCurve();
    dcCoefficient = 250.0f / rate;
    subCoefficient = onePoleCoefficient(kSubCornerHz / rate);
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    snapRamps();
    return true;
}

void TubeDrive::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        dcState[0] = dcState[1] = kBiasPoint;
        subState[0] = subState[1] = 0.0f;
        settleCurve();
        snapRamps();
        return;
    }
    const float k = smoothingCoefficient;
    const float driveStep = tubeDriveStep(driveTarget, drive, k);
    const float outputStep = tubeDriveStep(outputTarget, output, k);
    const float emphasisStep = tubeDriveStep(emphasisTarget, emphasis, k);
    const float smoothStep = tubeDriveStep(smoothTarget, smooth, k);
    for (int i = offset; i < offset + frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            const float w = inputs[c][i] + 1e-8f;
            const float low = trapezoidLowPass(emphasisState[c], w, emphasis);
            const float p = bend(c, ((w - low) * 3.0f + w) * drive + kRestInput);
            // The tracker follows the curve's offset as the level moves; the second stage takes
            // what the asymmetric curve makes of a chord below it (its partials' difference
            // tones, a few hertz apart in equal temperament).
            dcState[c] += (p - dcState[c]) * dcCoefficient;
            const float tracked = p - dcState[c];
            subState[c] += (tracked - subState[c]) * subCoefficient;
            const float y = (tracked - subState[c]) * output;
            outputs[c][i] = y - 0.75f * (y - trapezoidLowPass(outputState[c], y, smooth));
        }
        delayPosition = delayPosition + 1 == kLatency ? 0 : delayPosition + 1;
        drive += driveStep;
        output += outputStep;
        emphasis += emphasisStep;
        smooth += smoothStep;
    }
}

} // namespace Vantor::Q6Z
