/*
 * Drives the input into a clipper, optionally bends the result with a polynomial, and mixes it
 * with the dry signal. setParameter only moves ramp targets and raises changed; process then has
 * startRamps compute a step per block, which is added on each frame. runChannel does the
 * per-sample work on one Channel's state, for both channels in stereo or once on the mean of the
 * inputs in mono. prepare must run first, as it derives the rate-dependent coefficients and puts
 * the ramps on their targets.
 */
#include "dsp/effects/eq_tone_distortion/Distortion.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeBiPercent kDistortionBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeSquared kDistortionDriveType("%.0f", "dB", 0, 0, true, 0.0f, 60.0f);
const xrParameterTypeFloat kDistortionThresholdType("%.1f", "dB FS", 0, 0, true, -20.0f, 0.0f);
const xrParameterTypePercent kDistortionPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeOnOff kDistortionOnOff("%d", nullptr, 0, 1, true, 1);

const xrParameterTypeString& distortionModeType() {
    static const xrParameterTypeString type("Hard|Soft|Wrap", -1);
    return type;
}

// Rows follow the order of Distortion::Parameter, since values[] and setParameter go by position.
const xrParameterEntry* distortionTable() {
    static const xrParameterEntry rows[Distortion::kNumParameters] = {
        {"Mode", "Mode", &distortionModeType(), nullptr, 0, 0, 0.0f, 0},
        {"PreShape", "Pre-Shape", &kDistortionBiPercent, nullptr, 0, 0, 0.5f, 0},
        {"Drive", "Drive", &kDistortionDriveType, nullptr, 0, 0, 0.5f, 0},
        {"Headroom", "Threshold", &kDistortionThresholdType, nullptr, 0, 0, 0.5f, 0},
        {"Bias", "Edge", &kDistortionPercent, "Adjust dc bias for asymetric clipping", 0, 0, 0.0f, 0},
        {"HighCut", "High Cut", &sharedHighCutType(), nullptr, 0, 0, 1.0f, 0},
        {"Output", "Output", &kDistortionPercent, nullptr, 0, 0, 1.0f, 0},
        {"Stereo", "Stereo", &kDistortionOnOff, nullptr, 0, 0, 0.0f, 0},
        {"Mix", "Mix", &kDistortionPercent, nullptr, 0, 0, 1.0f, 0},
    };
    return rows;
}

// One ramp's step for a block: (target − current) × k, snapping below 1e-6. Answers whether
// the ramp goes on.
bool distortionStart(float target, float& current, float& step, float k) noexcept {
    // The step stays fixed for the block, so the ramp is linear within it and is worked out afresh
    // from the remaining distance at the next one. A finished ramp leaves a step of 0, which
    // process can go on adding without effect.
    step = (target - current) * k;
    if (std::fabs(step) < 1e-6f) {
        current = target;
        step = 0.0f;
        return false;
    }
    return true;
}

} // namespace

Distortion::Distortion(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(distortionTable(), kNumParameters, kNumParameters);
}

Distortion::~Distortion() = default;

// The threshold moves no clip level: it raises the drive and lowers the output by the same factor.
// At h = 0 drive grows by exp(2.3), about 10 or 20 dB, and output shrinks by as much. Full drive
// is exp(6.9), about 992 or 60 dB.
void Distortion::applyLevels() noexcept {
    const float d = values[kDrive], h = values[kHeadroom], o = values[kOutput];
    drive.target = std::exp(6.9f * d * d + 2.3f * (1.0f - h));
    output.target = std::exp(2.3f * (h - 1.0f)) * 2.0f * o * o + 1e-5f;
}

void Distortion::setParameter(int64_t index, float x) noexcept {
    if (index < 0 || index >= kNumParameters)
        return;
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kMode:
        mode.target = 220.0f * x;
        break;
    case kPreShape:
        preShape.target = x;
        break;
    case kDrive:
    case kHeadroom:
    case kOutput:
        applyLevels();
        break;
    case kBias:
        bias.target = -0.25f * x + 1e-8f;
        break;
    case kHighCut: {
        float c = onePoleCoefficient(sharedHighCutType().normalisedToPlain(x) / rate());
        // The top quarter blends the coefficient from the one-pole value at 0.75 to exactly 1.5 at
        // x = 1. Above 1 the stage y += c(in - y) lifts the highs instead of cutting them; it
        // stays stable because c is below 2.
        if (x > 0.75f)
            c += (1.5f - c) * (x - 0.75f) * 4.0f;
        highCut.target = c;
        break;
    }
    case kStereo: {
        const bool now = kDistortionOnOff.normalisedToIndex(x) != 0;
        // Only the change from off to on clears the right channel, so sending "on" again causes no
        // jump. Its bias and drive restart at 0 and ramp up to the shared targets.
        if (now && !stereo) {
            Channel& right = channels[1];
            right.bias = right.drive = 0.0f;
            right.band = right.low = right.highCut = 0.0f;
        }
        stereo = now;
        break;
    }
    case kMix:
        mix.target = x * x;
        break;
    default:
        break;
    }
    changed = true;
}

bool Distortion::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    for (Channel& c : channels) {
        c.clearFilters();
        c.clip.set(kClipLevel, 0.0f);
    }
    cp = onePoleCoefficient(600.0f / rate());
    slopeRate = 300.0f / rate();
    slopeSensitivity = 0.00013f * rate();
    dcCoefficient = 100.0f / rate();
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    // The replay above has set targets and raised changed, so the ramps are snapped here and the
    // flag is dropped afterwards; playback starts without a glide.
    for (Ramp* r : {&mix, &preShape, &mode, &output, &highCut, &bias, &drive}) {
        r->current = r->target;
        r->step = 0.0f;
    }
    for (Channel& c : channels) {
        c.bias = bias.target;
        c.drive = drive.target;
        c.biasStep = c.driveStep = 0.0f;
    }
    changed = false;
    firstBlock = true;
    return true;
}

// With m = 0 it returns z unchanged. Otherwise the middle is pushed down and values beyond about
// 0.447 are pushed up: for m = 110, z = 0.25 gives 0.219 and z = 0.5 gives 1.40.
float Distortion::polynomial(float z, float m) const noexcept {
    z = z + m * z * z * z * (0.5f * z * z - 0.1f);
    return z + 0.006f * m * z;
}

void Distortion::startRamps() noexcept {
    changed = false;
    const float k = smoothingCoefficient;
    bool more = false;
    // The |= operator evaluates its right side even when more is already true, so each ramp gets
    // its step; a short-circuiting || would leave some unstarted.
    for (Ramp* r : {&mix, &preShape, &mode, &output, &highCut})
        more |= distortionStart(r->target, r->current, r->step, k);
    for (Channel& c : channels) {
        more |= distortionStart(bias.target, c.bias, c.biasStep, k);
        // Drive can reach several thousand, where the absolute limit in distortionStart would take
        // long to meet, so within 0.1 % of the target it snaps.
        if (std::fabs(c.drive - drive.target) <= 0.001f * std::fabs(drive.target)) {
            c.drive = drive.target;
            c.driveStep = 0.0f;
        } else {
            more |= distortionStart(drive.target, c.drive, c.driveStep, k);
        }
    }
    changed = more;
}

float Distortion::runChannel(Channel& c, float u) noexcept {
    c.bias += c.biasStep;
    c.drive += c.driveStep;
    const float w = u - c.band + 1e-8f;
    c.band += cp * (w - c.low);
    c.low += cp * c.band;
    // Pre-shape tilts the signal before clipping. Steady input comes out at half level for any
    // setting; towards 0 the high part w dominates, towards 1 band and low do, and at 0.5 the low
    // terms cancel, leaving half of w + band.
    const float p = preShape.current * (c.band + c.low - w) - 0.5f * c.low + w;
    float v = c.bias + c.drive * p;
    // Follows the steepness of v, scaled by the sample rate so that the measure does not depend on
    // it. It rests at 0.5, so at 48000 Hz the average change must pass about 0.08 per frame before
    // v is divided.
    c.level += slopeRate * (std::fabs(v - c.previous) * slopeSensitivity + 0.5f - c.level);
    // Stored before the division, so the reduction does not feed back into its own measure.
    c.previous = v;
    if (c.level > 1.0f)
        v /= c.level;
    float z = averagedHardClip(c.clip, v);
    // Both values are 0 or more, so the sum is 0 only when the mode has fully settled at hard
    // clipping; during a ramp the polynomial still runs.
    if (mode.target + mode.current != 0.0f)
        z = polynomial(z, mode.current);
    c.dc += (z - c.dc) * dcCoefficient;
    c.highCut += ((z - c.dc) * output.current - c.highCut) * highCut.current;
    return c.highCut;
}

void Distortion::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // Refilling the tail lets ramps that are still moving go on through silent input.
    if (changed)
        tailCounter = tailLength;
    if (outputFallsSilent(status, frames, tailCounter, tailLength) || frames <= 0)
        return;
    // Starts the DC tracker at the value the bias alone produces, so the first block does not open
    // with that offset in the output.
    if (firstBlock) {
        firstBlock = false;
        channels[0].bias = bias.target;
        for (Channel& c : channels) {
            c.clip.magnitude = bias.target;
            c.dc = mode.target + mode.current != 0.0f ? polynomial(bias.target, mode.current) : bias.target;
        }
    }
    if (changed)
        startRamps();
    Channel& left = channels[0];
    Channel& right = channels[1];
    for (int i = 0; i < frames; ++i) {
        for (Ramp* r : {&mix, &preShape, &mode, &output, &highCut})
            r->current += r->step;
        const float inL = inputs[0][offset + i];
        const float inR = inputs[1][offset + i];
        const float wetL = runChannel(left, stereo ? inL : (inL + inR) * 0.5f);
        const float wetR = stereo ? runChannel(right, inR) : wetL;
        outputs[0][offset + i] = inL + mix.current * (wetL - inL);
        outputs[1][offset + i] = inR + mix.current * (wetR - inR);
    }
    // The right channel is not run in mono, so its filters are cleared and it takes over the left
    // DC estimate, ready for a switch to stereo.
    if (!stereo) {
        right.clearFilters();
        right.dc = left.dc;
    }
}

} // namespace Vantor::Q6Z
