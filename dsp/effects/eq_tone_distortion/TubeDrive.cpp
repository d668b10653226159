/*
 * Saturates a stereo signal by raising its highs, driving it into a biased polynomial curve,
 * removing the offset this creates and blending in a low-passed copy. setParameter computes
 * targets for drive, output, emphasis and smoothing; process moves the working values toward them
 * in linear ramps that both channels share. Drive, Headroom and Output depend on one another, so a
 * change to Headroom or Output recomputes the Drive case.
 */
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
    // The step is computed once per block and added per sample. On a snap, current is written here
    // and the returned step is 0, so the caller's additions leave it in place.
    const float step = (target - current) * k;
    if (std::fabs(step) >= 1e-6f)
        return step;
    current = target;
    return 0.0f;
}

} // namespace

TubeDrive::TubeDrive(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(tubeDriveTable(), kNumParameters, kNumParameters);
}

TubeDrive::~TubeDrive() = default;

// The limits of ±2 lie where the slope of the polynomial is almost zero (about 0.003), so the
// clamp joins without an audible corner. The largest output is P(2) ≈ 1.273.
float TubeDrive::curve(float a) noexcept {
    if (std::fabs(a) >= 2.0f)
        a = a < 0.0f ? -2.0f : 2.0f;
    return a + a * a * a * (0.002914f * a * a - 0.1025f);
}

void TubeDrive::setParameter(int64_t index, float x) noexcept {
    if (index >= 0 && index < valueCount && x != values[index])
        Q6Effect::setParameter(index, x);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index) {
    case kDrive: {
        // c runs from 0.072 to 1.572. The two makeup formulas meet at c = 0.1, where both give
        // 1.5.
        const float c = (x * x + 0.5f) * x + 0.072f;
        const float makeup = c < 0.1f ? 0.15f / c : 0.5f - std::log10(c);
        // With Drive at 0 and Output at its centre, driveTarget × outputTarget is 1 for any
        // Headroom: at Headroom 0.5 that is 1.728 × 0.579. Changing one constant breaks this
        // balance.
        outputTarget = std::exp(4.6f * (values[kOutput] - 0.5f)) * compensation * makeup;
        driveTarget = ((c - 0.072f) * 2.0f * values[kHeadroom] + 0.072f) * headroomGain;
        break;
    }
    case kHeadroom:
        // headroomGain must be set before the Drive case runs, which reads it. Passing the stored
        // Drive value skips the store and only refreshes the targets.
        headroomGain = 24.0f * std::exp(2.0f - 4.0f * x);
        compensation = 6.66667f / headroomGain;
        setParameter(kDrive, values[kDrive]);
        break;
    case kSaturation: {
        // The emphasis corner (up to 20 kHz) stays below half the rate: past about 0.75 of it
        // the coefficient passes 2 and the stage rings up (at 22.05 kHz the output ran to NaN).
        const float m = onePoleCoefficient(std::min(std::exp(9.9f - 4.38f * x) / rate, 0.49f));
        emphasisTarget = m;
        // The smoothing coefficient is a polynomial of the emphasis coefficient and stays below
        // it: m = 0.5 gives about 0.198.
        smoothTarget = m * (0.25f + 0.1599f * m + 0.4452f * m * m - 0.862f * m * m * m + m * m * m * m);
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
    // Silence leaves the curve at its bias point. Starting the DC trackers there makes their
    // difference almost zero, so playback starts without a thump.
    dcState[0] = dcState[1] = kBiasPoint;
    // The tracker has a time constant of 4 ms, a high-pass corner near 40 Hz.
    dcCoefficient = 250.0f / rate;
    // Drive comes first and may still see a headroomGain of 0; the Headroom pass then recomputes
    // it, so the targets are complete before snapRamps copies them.
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    snapRamps();
    return true;
}

void TubeDrive::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        dcState[0] = dcState[1] = kBiasPoint;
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
            // The tiny offset keeps the filter states from decaying into denormals during silence.
            const float w = inputs[c][i] + 1e-8f;
            emphasisState[c] += (w - emphasisState[c]) * emphasis;
            // Content above the emphasis corner gets up to four times the gain (3 + 1), content
            // well below it a gain of 1.
            const float p = curve(((w - emphasisState[c]) * 3.0f + w) * drive - 0.22f);
            dcState[c] += (p - dcState[c]) * dcCoefficient;
            const float y = (p - dcState[c]) * output;
            outputState[c] += (y - outputState[c]) * smooth;
            // This equals 0.25y + 0.75 × the low-passed y.
            outputs[c][i] = y - 0.75f * (y - outputState[c]);
        }
        // The ramps advance after both channels are done, so left and right of a frame use the
        // same settings.
        drive += driveStep;
        output += outputStep;
        emphasis += emphasisStep;
        smooth += smoothStep;
    }
}

} // namespace Vantor::Q6Z
