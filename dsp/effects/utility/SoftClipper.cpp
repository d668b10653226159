/*
 * Shapes each sample by multiplying it with a gain, so that linking, release and metering can all
 * work on that gain before it reaches the audio. setParameter only sets targets and switches; each
 * slice turns the targets into per-sample ramps, then runs every frame through optional shelf,
 * gain stage, limiter and mix. The anti-aliased path carries the previous input and the curve's
 * previous argument from frame to frame, so frames must pass in order and once each. prepare
 * reloads the parameters and settles the ramps before the first slice.
 */
#include "dsp/effects/utility/SoftClipper.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

constexpr float kClipperHalfPi = 1.5707964f;
constexpr float kClipperTwoOverPi = 0.63661975f;
constexpr float kClipperLn2 = 0.6931472f;
// Below this midpoint the antiderivative quotient loses its precision (a rounding error over a
// midpoint near 0 gives any gain, which the stereo link or the release would carry to the other
// channel or the next samples); the direct curve at the midpoint is used instead (the shaped value
// is then within rounding of 0 anyway).
constexpr float kClipperSmallMidpoint = 1e-6f;

const xrParameterTypeExp& clipperDriveType() {
    static const xrParameterTypeExp type("%", "%.1f", 1.0f, 10000.0f);
    return type;
}
const xrParameterTypeString& clipperCurveType() {
    static const xrParameterTypeString type("Tanh|Sine|Parabolic", 2);
    return type;
}
const xrParameterTypedB kClipperPostType("%+.1f", "dB", 0, 0, true, -100.0f, 0.0f, "-Inf");
const xrParameterTypePercent kClipperMixType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypedB kClipperOutType("%+.1f", "dB", 0, 0, true, -100.0f, 12.0f, "-Inf");
const xrParameterTypeOnOff kClipperOnOffType("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeSquared kClipperReleaseType("%.1f", "ms", 0, 0, true, 0.1f, 100.0f);

const xrParameterEntry* clipperRows() {
    // Rows stand in the order of the Parameter enum, since setParameter switches on the same index
    // that selects a stored value.
    static const xrParameterEntry rows[SoftClipper::kNumParameters] = {
        {"Drive", "Drive", &clipperDriveType(), nullptr, 0, 0, 0.5f, 0},
        {"Curve", "Shape", &clipperCurveType(), nullptr, 0, 0, 0.0f, 0},
        {"PostGain", "Post Level", &kClipperPostType, nullptr, 0, 0, 1.0f, 0},
        {"Mix", "Mix", &kClipperMixType, nullptr, 0, 0, 1.0f, 0},
        {"OutLevel", "Out Level", &kClipperOutType, nullptr, 0, 0, 0.5f, 0},
        {"ADAA", "Anti-Aliasing", &kClipperOnOffType, nullptr, 0, 0, 0.0f, 0},
        {"StereoLink", "Stereo Link", &kClipperOnOffType, nullptr, 0, 0, 0.0f, 0},
        {"ReleaseMode", "Release Mode", &kClipperOnOffType, nullptr, 0, 0, 0.0f, 0},
        {"ReleaseTime", "Release Time", &kClipperReleaseType, nullptr, 0, 0, 0.35f, 0},
        {"TruePeakLim", "True Peak Lim", &kClipperOnOffType, nullptr, 0, 0, 0.0f, 0},
    };
    return rows;
}

// Held at ±1 outside the range, where the sine itself would turn back down.
float sineCurve(float u) noexcept {
    return u > 1.0f ? 1.0f : (u < -1.0f ? -1.0f : std::sin(kClipperHalfPi * u));
}

// 2u - u² reaches 1 at u = 1 with slope 0, so it joins the flat part without a corner; 0.5 gives
// 0.75 and -0.5 gives -0.75.
float parabolicCurve(float u) noexcept {
    if (u > 1.0f)
        return 1.0f;
    if (u < -1.0f)
        return -1.0f;
    return u > 0.0f ? 2.0f * u - u * u : 2.0f * u + u * u;
}

// cosh overflows a float a little above 89, so large arguments use the limit |w| - ln 2. The
// caller passes one flag for both ends of a step.
float lnCosh(float w, bool large) noexcept {
    return large ? std::fabs(w) - kClipperLn2 : std::log(std::cosh(w));
}

// This is the integral of sineCurve times pi/2, a factor antiAliasedGain takes out again with
// 2/pi. The straight parts start at 1, the value of 1 - cos at ±1, so differences across the
// clipping point stay correct.
float sineAntiderivative(float u) noexcept {
    if (u > 1.0f)
        return (u - 1.0f) * kClipperHalfPi + 1.0f;
    if (u < -1.0f)
        return (u + 1.0f) * -kClipperHalfPi + 1.0f;
    return 1.0f - std::cos(kClipperHalfPi * u);
}

// The pieces meet at ±1 with the value 2/3; a jump there would show up as a false gain in the
// difference quotient.
float parabolicAntiderivative(float u) noexcept {
    if (u > 1.0f)
        return u - 1.0f / 3.0f;
    if (u < -1.0f)
        return -u - 1.0f / 3.0f;
    const float cube = u * u * u / 3.0f;
    return u > 0.0f ? u * u - cube : u * u + cube;
}

// Returns the increment per sample and leaves value to the caller's ramp: from 0 to 1 with
// coefficient 0.01 the step is 0.01. Only when the step drops below 1e-6 does it write value
// itself, landing exactly on the target so the ramp ends.
float stepTowards(float& value, float target, float coefficient) noexcept {
    float step = (target - value) * coefficient;
    if (std::fabs(step) < 1e-6f) {
        value = target;
        step = 0.0f;
    }
    return step;
}

} // namespace

float SoftClipper::curveScaleOf(int c) noexcept {
    switch (c) {
    case kTanh: return 0.5f;
    case kSine: return kClipperTwoOverPi;
    default: return 1.0f;
    }
}

// Dividing the shaped value by u needs the case u = 0 split off, which would be 0 / 0. With tanh,
// u = 0.5 gives tanh(1) / 0.5, about 1.523.
float SoftClipper::curveGain(int c, float u) noexcept {
    if (u == 0.0f)
        return 1.0f / curveScaleOf(c);
    switch (c) {
    case kTanh: {
        const float a = std::fabs(u);
        return std::tanh(2.0f * a) / a;
    }
    case kSine: return sineCurve(u) / u;
    case kParabolic: return parabolicCurve(u) / u;
    default: return 1.0f;
    }
}

// Takes the curve's mean over the step from the last argument to this one, as a difference of
// antiderivatives over the step, and divides it by the midpoint to get a gain. The caller must
// therefore multiply by the average of two inputs, not by the current one. Each call moves the
// state on, so call it once per channel and sample.
float SoftClipper::antiAliasedGain(int c, float u, float& state) noexcept {
    if (c == kTanh) {
        // For tanh the state holds 2u, for the other curves u. The factor 0.25 turns the sum of
        // two doubled arguments back into the midpoint of u.
        const float w = 2.0f * u;
        const float s = state;
        const float m = (w + s) * 0.25f;
        state = w;
        if (m == 0.0f)
            return 2.0f;
        // A tiny step makes the quotient a ratio of rounding errors, so the curve is evaluated
        // directly at the midpoint.
        if (std::fabs(w - s) < 1e-4f || std::fabs(m) < 0.01f)
            return std::tanh(2.0f * m) / m;
        const bool large = std::fabs(w) > 85.0f || std::fabs(s) > 85.0f;
        return ((lnCosh(w, large) - lnCosh(s, large)) / (w - s)) / m;
    }
    const float s = state;
    const float m = (u + s) * 0.5f;
    state = u;
    if (m == 0.0f)
        return 1.0f / curveScaleOf(c);
    if (std::fabs(u - s) < 1e-4f || std::fabs(m) < kClipperSmallMidpoint)
        return curveGain(c, m);
    if (c == kSine)
        return ((sineAntiderivative(u) - sineAntiderivative(s)) / (u - s)) * kClipperTwoOverPi / m;
    // From s = 0 to u = 1 the mean is 2/3 and the midpoint 0.5, giving a gain of 1.333; times the
    // averaged input 0.5 that returns 2/3.
    if (c == kParabolic)
        return ((parabolicAntiderivative(u) - parabolicAntiderivative(s)) / (u - s)) / m;
    return 1.0f;
}

SoftClipper::SoftClipper(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(clipperRows(), kNumParameters, kNumParameters);
}

SoftClipper::~SoftClipper() = default;

// Answers point into propertyValue, so a caller has to read the value before the next request
// overwrites it.
const void* SoftClipper::getProperty(uint64_t id, int64_t& size) {
    size = 4;
    if (id == static_cast<uint64_t>(fourCharCode("rmet"))) {
        propertyValue = reductionMeter.read();
        return &propertyValue;
    }
    return answerMeterProperty(id, size, propertyValue,
                               {{fourCharCode("imtl"), &inputMeterLeft},
                                {fourCharCode("imtr"), &inputMeterRight},
                                {fourCharCode("omtl"), &outputMeterLeft},
                                {fourCharCode("omtr"), &outputMeterRight}});
}

void SoftClipper::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    const float x = value;
    switch (index) {
    // The plain value is in percent: 100 % is a drive factor of 1.
    case kDrive: driveTarget = clipperDriveType().normalisedToPlain(x) * 0.01f; break;
    case kCurve:
        curve = clipperCurveType().normalisedToIndex(x);
        curveScale = curveScaleOf(curve);
        setParameter(kDrive, values[kDrive]);
        break;
    case kPostGain: postGainTarget = x * x; break;
    // Both paths are at full level in the middle and only one fades to each side: 0.75 gives wet 1
    // and dry 0.5, 0.25 gives dry 1 and wet 0.5.
    case kMix:
        if (x > 0.5f) {
            wetTarget = 1.0f;
            dryTarget = 1.0f - (x - 0.5f) * 2.0f;
        } else {
            dryTarget = 1.0f;
            wetTarget = 2.0f * x;
        }
        break;
    // The default position 0.5 gives unity, and 1 gives a factor of 4, about +12 dB.
    case kOutLevel: outLevelTarget = 4.0f * x * x; break;
    case kAntiAliasing: {
        const bool on = x > 0.5f;
        // Only the change from off to on asks for a reset; repeating "on" must not clear a running
        // filter state.
        if (on && !antiAliasing)
            resetPending = true;
        antiAliasing = on;
        break;
    }
    case kStereoLink: stereoLink = x > 0.5f; break;
    case kReleaseMode: releaseMode = x > 0.5f; break;
    case kReleaseTime: {
        const float t = kClipperReleaseType.normalisedToPlain(x);
        releaseCoefficient = onePoleCoefficient(0.25f / (t * 0.001f) * inverseSampleRate);
        break;
    }
    default: truePeak = x > 0.5f; break;
    }
}

bool SoftClipper::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // The release coefficient depends on the sample rate, so the stored values are applied again.
    // This has to come before settleValues, which copies the targets set here, and before
    // resetPending is cleared, since switching anti-aliasing on may set it.
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    gainRight = 1.0f;
    settleValues();
    resetPending = false;
    adaaStateLeft = adaaStateRight = 0.0f;
    previousInputLeft = previousInputRight = 0.0f;
    limiterGain = 1.0f;
    previousOutputLeft1 = previousOutputRight1 = previousOutputLeft2 = previousOutputRight2 = 0.0f;
    reductionMeter.set(1.0f);
    truePeakFactor = 0.00104976f;
    gainLeft = 1.0f;
    // The anti-aliasing shelf sits at 18 kHz, below half the rate at every rate: at 22.05 kHz
    // an 18 kHz corner lies past it, where the section's poles leave the unit circle (the output
    // ran up to NaN).
    shelf.setHighShelf(true, std::min(18000.0f, 0.49f * sampleRate), std::pow(10.0f, 0.41f), 0.5f, 1.0f, sampleRate);
    limiterRecovery = onePoleCoefficient(1.25f * inverseSampleRate);
    return true;
}

void SoftClipper::settleValues() noexcept {
    wet = wetTarget;
    dry = dryTarget;
    drive = driveTarget;
    outLevel = outLevelTarget;
    postGain = postGainTarget;
}

SoftClipper::Steps SoftClipper::takeSteps() noexcept {
    const float c = smoothingCoefficient;
    Steps s{};
    s.wet = stepTowards(wet, wetTarget, c);
    s.dry = stepTowards(dry, dryTarget, c);
    s.drive = stepTowards(drive, driveTarget, c);
    s.outLevel = stepTowards(outLevel, outLevelTarget, c);
    s.postGain = stepTowards(postGain, postGainTarget, c);
    return s;
}

// With the release on, a gain that rises (less clipping) follows by the release coefficient; a
// gain that falls is taken at once. With anti-aliasing as well, the plain gain of the midpoint
// decides through the envelope.
float SoftClipper::releasedGain(float gain, float newGain, float& envelope, float midpointGain) const noexcept {
    // A gain of 0.8 heading for 1.2 with coefficient 0.01 moves to 0.804; heading for 0.5 it gets
    // there in one sample.
    if (!antiAliasing) {
        if (newGain >= gain)
            return gain + (newGain - gain) * releaseCoefficient;
        return newGain;
    }
    if (midpointGain < envelope) {
        envelope = midpointGain;
        return newGain;
    }
    // While the envelope recovers, the gain glides towards newGain in either direction.
    envelope += (midpointGain - envelope) * releaseCoefficient;
    return gain + (newGain - gain) * releaseCoefficient;
}

// Reads the previous inputs, so processSlice may store the new ones only after this call. With the
// release on, gainLeft and gainRight also serve as the starting point for the next sample.
void SoftClipper::gainStage(float uL, float uR) noexcept {
    float newLeft = 0.0f, newRight = 0.0f;
    if (antiAliasing) {
        newLeft = antiAliasedGain(curve, uL, adaaStateLeft);
        newRight = antiAliasedGain(curve, uR, adaaStateRight);
    } else {
        newLeft = curveGain(curve, uL);
        newRight = curveGain(curve, uR);
    }
    if (!releaseMode) {
        gainLeft = newLeft;
        gainRight = newRight;
        return;
    }
    // The previous input is scaled with the current drive, so a drive ramp does not shift the
    // midpoint. Without anti-aliasing releasedGain ignores this value.
    const float midLeft = antiAliasing ? curveGain(curve, (previousInputLeft * drive + uL) * 0.5f) : 0.0f;
    const float midRight = antiAliasing ? curveGain(curve, (previousInputRight * drive + uR) * 0.5f) : 0.0f;
    gainLeft = releasedGain(gainLeft, newLeft, envelopeLeft, midLeft);
    gainRight = releasedGain(gainRight, newRight, envelopeRight, midRight);
}

void SoftClipper::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    forEachSlice(frames, offset, [&](int n, int at) noexcept { processSlice(inputs, outputs, n, status, at); });
}

void SoftClipper::processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (resetPending) {
        resetPending = false;
        adaaStateLeft = adaaStateRight = 0.0f;
        limiterGain = 1.0f;
        shelf.setSampleRate(sampleRate);
    }
    // No ramp runs in a slice skipped here, so the smoothed values jump to their targets and sound
    // that returns starts with the current settings.
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        settleValues();
        return;
    }
    const Steps step = takeSteps();
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    float inPeakL = 0.0f, inPeakR = 0.0f, outPeakL = 0.0f, outPeakR = 0.0f;
    float reduction = reductionMeter.gain();
    for (int i = 0; i < frames; ++i) {
        wet += step.wet;
        dry += step.dry;
        drive += step.drive;
        outLevel += step.outLevel;
        postGain += step.postGain;
        // Together with k below this multiplies by the larger of drive and curveScale. At a tanh
        // drive of 0.25 a quiet input has gain 2 and k 0.5, so it passes at unity; at drive 1 an
        // input of 0.5 comes out as tanh(1), about 0.76.
        driveFactor = drive > curveScale ? drive / curveScale : 1.0f;

        const float dryL = inL[i], dryR = inR[i];
        inPeakL = std::max(inPeakL, std::fabs(dryL));
        inPeakR = std::max(inPeakR, std::fabs(dryR));
        float xL = dryL, xR = dryR;
        // Averaging neighbouring inputs below dulls the treble, leaving about 0.38 of an 18 kHz
        // tone at 48 kHz; the shelf lifts that range beforehand. The dry path keeps the unfiltered
        // input.
        if (antiAliasing) {
            // The library's own host does not flush denormals: a ±1e-18 offset keeps the shelf's
            // state out of them as a quiet input decays (far below any audible level).
            const float guard = denormalGuard.next();
            shelf.processStereoSmoothed(&xL, &xR, xL + guard, xR + guard);
        }

        gainStage(xL * drive, xR * drive);
        // The lower gain is written back to both channels, so the release also continues from the
        // linked value.
        if (stereoLink)
            gainLeft = gainRight = std::min(gainLeft, gainRight);
        reduction = std::min(gainLeft, gainRight) * curveScale;

        const float k = curveScale * driveFactor;
        float yL = 0.0f, yR = 0.0f;
        if (antiAliasing) {
            yL = (xL + previousInputLeft) * 0.5f * gainLeft * k;
            yR = (xR + previousInputRight) * 0.5f * gainRight * k;
            previousInputLeft = xL;
            previousInputRight = xR;
        } else {
            yL = xL * gainLeft * k;
            yR = xR * gainRight * k;
        }

        float pL = std::fabs(yL), pR = std::fabs(yR);
        if (truePeak) {
            // Extends the sample along its larger difference to the last two outputs: 1 after -1
            // has a difference of 2 and gives about 1.0021. The estimate is not allowed below the
            // sample's own level.
            const auto estimate = [this](float y, float previous1, float previous2) noexcept {
                const float a = y - previous1, b = y - previous2;
                const float d = std::fabs(a) > std::fabs(b) ? a : b;
                return std::max(std::fabs(y + d * truePeakFactor), std::fabs(y));
            };
            pL = estimate(yL, previousOutputLeft1, previousOutputLeft2);
            pR = estimate(yR, previousOutputRight1, previousOutputRight2);
        }
        // The history moves on even with the estimate off, so switching it on finds real samples.
        // The older value must be copied first.
        previousOutputLeft2 = previousOutputLeft1;
        previousOutputLeft1 = yL;
        previousOutputRight2 = previousOutputRight1;
        previousOutputRight1 = yR;

        const float p = std::max(pL, pR);
        // Both channels share one gain, taken from the louder, which keeps the stereo balance. It
        // drops without a ramp: a peak of 1.25 sets a gain of 1 to 0.8.
        if (p > 1.0f) {
            if (limiterGain > 1.0f / p)
                limiterGain = 1.0f / p;
            else
                limiterGain += (1.0f - limiterGain) * limiterRecovery;
        }
        limiterGain += (1.0f - limiterGain) * limiterRecovery;

        // The post level comes after peak detection, so turning it up does not make the limiter
        // work harder. The output level scales dry and wet alike.
        const float wetGain = limiterGain * postGain * wet;
        const float l = (dryL * dry + yL * wetGain) * outLevel;
        const float r = (dryR * dry + yR * wetGain) * outLevel;
        outL[i] = l;
        outR[i] = r;
        outPeakL = std::max(outPeakL, std::fabs(l));
        outPeakR = std::max(outPeakR, std::fabs(r));
    }
    inputMeterLeft.raise(inPeakL);
    inputMeterRight.raise(inPeakR);
    outputMeterLeft.raise(outPeakL);
    outputMeterRight.raise(outPeakR);
    // The reduction meter gets the gain of the slice's last frame, while the level meters get
    // peaks over the slice.
    reductionMeter.set(reduction);
}

} // namespace Vantor::Q6Z
