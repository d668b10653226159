/*
 * Synthesises record noise sample by sample and adds it to the dry stereo input. In process, two
 * slow timers re-randomise depth, tone and event rates, detect turns the input into an envelope
 * and a follow gain, and the noise layers are then generated, filtered, widened and scaled by that
 * gain. Two amounts steer the layers: lv, the smoothed depth times the envelope, and wander, which
 * detect lifts while the gate is open and clicks pull towards a fraction of lv. prepare must come
 * before process, as it sizes the delay line, designs the filters and replays the parameters for
 * the current rate.
 */
#include "dsp/effects/eq_tone_distortion/VinylNoise.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6Random.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

// The shelves' corner and slope, and the presence peak's amplitude.
constexpr float kVinylShelfFrequency = 1500.0f;
constexpr float kVinylShelfSlope = 0.2f;
const float kVinylPresenceA = std::pow(10.0f, 0.35f);

} // namespace

VinylNoise::VinylNoise(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(parameterRows(), kNumEntries, kNumValues);
}

VinylNoise::~VinylNoise() = default;

// The factor multiplies thresholdBase in detect, so with the closed base of 0.008 the opening
// level becomes 0.16 or 0.4. prepare writes 10 again at its end, so a property has to be sent
// after it to count.
bool VinylNoise::setProperty(uint64_t id, const void*, int64_t) {
    if (id == static_cast<uint64_t>(fourCharCode("redu"))) {
        thresholdFactor = 20.0f;
        return true;
    }
    if (id == static_cast<uint64_t>(fourCharCode("red2"))) {
        thresholdFactor = 50.0f;
        return true;
    }
    return false;
}

void VinylNoise::setParameter(int64_t index, float x) noexcept {
    if (index < 0 || index >= valueCount)
        return;
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kDepth:
        depth = x * depthScale;
        depthTarget = depth * depth;
        reschedule = true;
        break;
    case kVary:
        varyDepth = 0.3f * x;
        varyRate = 0.6f * x;
        varyTone = 0.05f * x;
        break;
    case kCrackleVol:
        crackleLevel = 0.05f * x * x;
        break;
    case kClickVol:
        clickLevel = 2.5f * x * x;
        break;
    case kCrackleRate:
        rateValue = x;
        break;
    case kPopsVol:
        popsLevel = 0.3f * x * x;
        break;
    case kRumbleVol:
        rumbleLevel = 8.0f * x * x;
        break;
    case kWhiteNoise:
        whiteLevel = 0.015f * x * x;
        break;
    case kTone:
        tone = x;
        break;
    case kStereo:
        stereo = x;
        break;
    case kHumVol:
        humLevel = 1.2f * x * x;
        break;
    // The curve is 0 at the centre and flattens towards both ends: x = 0.7 gives b = 0.4 and
    // follow = 1 - 0.36 = 0.64, and x = 0.3 gives -0.64.
    case kEnvFollow: {
        const float b = 2.0f * (x - 0.5f);
        follow = b > 0.0f ? 1.0f - (1.0f - b) * (1.0f - b) : (b + 1.0f) * (b + 1.0f) - 1.0f;
        break;
    }
    case kRelease:
        // Per-sample decay with a time constant of about 4 ms at x = 0 and about 1.1 s at x = 0.8.
        // Above 0.99 the multiplier is exactly 1, so an opened envelope stays open until prepare
        // clears it.
        releaseMultiplier = x > 0.99f ? 1.0f : std::exp(-std::exp(5.44f - 6.9077f * x) / rate());
        break;
    // The scale is already folded into depth and depthTarget, so a new one takes effect by running
    // the depth case again with the stored value.
    case kDepthOffset:
        depthScale = x;
        setParameter(kDepth, values[kDepth]);
        break;
    default:
        break;
    }
}

void VinylNoise::setClickResonators(bool reset) noexcept {
    // The resonator's peak stays below half the rate (it reaches 3.5 kHz): a peak designed past
    // it would make an unstable section at the lowest rates.
    for (SmoothedBiquad& resonator : clickResonator)
        resonator.setPeak(reset, std::min(clickFrequency, 0.49f * rate()), 2.0f, 2.0f, 1.0f, rate());
}

bool VinylNoise::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const float R = rate();
    if (stream_ != nullptr && stream_->sampleRate > 0.0f) {
        const auto length = static_cast<std::size_t>(0.1f * R);
        if (length != delayBuffer.size())
            delayBuffer.assign(length, 0.0f);
        delayLength = static_cast<std::size_t>(0.09f * R);
    }
    std::fill(delayBuffer.begin(), delayBuffer.end(), 0.0f);
    writeIndex = 0;

    clickCountdown = 0;
    toneCountdown = rateCountdown = 1;
    toneReload = std::max(1, static_cast<int32_t>(0.2f * R));
    rateReload = std::max(1, static_cast<int32_t>(0.35f * R));
    // Truncated to whole samples: 1.98 becomes 1 at 48 kHz and 3.96 becomes 3 at 96 kHz. Below
    // roughly 24 kHz it is 0, and a click then lasts a single sample.
    clickLengthBase = static_cast<int32_t>(R / 48000.0f * 6.0f * 0.33f);
    wander = depthTarget * 0.25f;
    impulseCountdown = static_cast<int32_t>(fastRandomUnipolar() * R);
    impulseRouting = 0.0f;
    impulseDecay = 32.0f / R;
    secondImpulse = -1;
    impulse = 0.0f;

    setClickResonators(true);
    rumbleLowPass.setLowPass(true, 70.0f, 0.7f, 1.0f, R);
    crackleLowPass.setLowPass(true, 500.0f, 0.7f, 1.0f, R);
    for (int c = 0; c < 2; ++c) {
        lowShelf[c].setLowShelf(true, kVinylShelfFrequency, 1.0f, kVinylShelfSlope, 1.0f, R);
        highShelf[c].setHighShelf(true, kVinylShelfFrequency, 1.0f, kVinylShelfSlope, 1.0f, R);
        presence[c].setPeak(true, 2500.0f, kVinylPresenceA, 0.15f, 1.0f, R);
        whiteState[c] = clickToneState[c] = 0.0f;
    }
    whiteCoefficient = onePoleCoefficient(8000.0f / R);
    clickToneCoefficient = onePoleCoefficient(2500.0f / R);
    rumbleCoefficient = onePoleCoefficient(20.0f / R);
    humCoefficient = onePoleCoefficient(400.0f / R);
    detectorCoefficient = onePoleCoefficient(50.0f / R);
    thresholdCoefficient = onePoleCoefficient(0.5f / R);
    humIncrement = 60.0f / R;
    humPhase = humSmoothed = rumbleSmoothed = 0.0f;
    detectorLow = peak = smoothedPeak = 0.0f;
    peakCoefficient = 1.0f - std::exp(-29.964104f / R);
    envelope = 0.0f;
    // After one second about 0.8 % of a depth change is still left to travel.
    depthSmoothing = 1.0f - std::pow(0.00822122f, 1.0f / R);

    // The replay needs the new rate for the release multiplier. Its last index is the depth scale,
    // which derives the depth once more, so smoothedDepth can start on the final target below
    // instead of gliding to it.
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    smoothedDepth = depthTarget;
    thresholdBase = 0.008f;
    thresholdFactor = 10.0f;
    return true;
}

// Runs every 0.2 s and moves depthTarget halfway to a freshly jittered depth, squared as in
// setParameter. Tone 0.5 leaves both shelves flat; towards 1 the low shelf's amplitude grows,
// towards 0 the high shelf's. At t = 1 lowA is about 3.98 and gain about 0.5, which offsets part
// of the boost.
void VinylNoise::depthAndToneTick() noexcept {
    const float d = std::min(1.0f, (1.0f + fastRandomBipolar() * varyDepth) * depth);
    depthTarget += (d * d - depthTarget) * 0.5f;
    const float t = std::min(1.0f, (1.0f + fastRandomBipolar() * varyTone) * tone);
    const float lowA = t > 0.5f ? std::pow(10.0f, 1.2f * (t - 0.5f)) : 1.0f;
    const float highA = t < 0.5f ? std::pow(10.0f, 1.2f * (0.5f - t)) : 1.0f;
    const float gain = std::pow(10.0f, -0.6f * std::fabs(t - 0.5f));
    const float R = rate();
    for (int c = 0; c < 2; ++c) {
        lowShelf[c].setLowShelf(false, kVinylShelfFrequency, lowA, kVinylShelfSlope, gain, R);
        highShelf[c].setHighShelf(false, kVinylShelfFrequency, highA, kVinylShelfSlope, gain, R);
    }
}

// Runs every 0.35 s. A higher r makes events denser but clicks weaker: from r = 0 to r = 1 the
// longest click gap falls from about 5.4 s to 0.05 s, the crackle chance per sample rises from
// 0.003 to 0.1 and clickFactorBase drops from 1 to 0.4.
void VinylNoise::rateTick() noexcept {
    const float r = std::min(1.0f, (1.0f + fastRandomBipolar() * varyRate) * rateValue);
    enabled = r > 0.005f;
    clickIntervalScale = std::exp(1.69f - 4.69f * r);
    clickFactorBase = 1.0f - 0.6f * r;
    crackleGain = 40.0f;
    crackleProbability = 0.097f * r + 0.003f;
    impulseIntervalFactor = 0.8f - 0.5f * r;
    clickToneSpread = r < 0.01f ? 0.0f : 0.22f;
}

// Subtracting the 50 Hz low-pass removes the steady part of the rectified input, so a constant
// level does not hold the gate open. The peak jumps up at once and falls over about 33 ms. The
// threshold has hysteresis: with the factor settled at 1, the gate opens above 0.008 and stays
// open down to 0.004. With follow = 0.64, silence gives a gain of 0.36 and a full peak gives 1; a
// negative follow ducks the noise instead.
float VinylNoise::detect(float left, float right) noexcept {
    const float s = 3.0f * std::fabs(left) + std::fabs(right) + 1e-8f;
    detectorLow += (s - detectorLow) * detectorCoefficient;
    const float h = s - detectorLow;
    peak = h > peak ? h : peak + (h - peak) * peakCoefficient;
    smoothedPeak += (peak - smoothedPeak) * peakCoefficient;
    const float e = std::min(1.0f, smoothedPeak);
    const float gain = follow > 0.0f ? 1.0f - follow + follow * e : 1.0f + follow * e;
    thresholdFactor += (1.0f - thresholdFactor) * thresholdCoefficient;
    if (smoothedPeak > thresholdFactor * thresholdBase) {
        envelope = 1.0f;
        if (0.2f * smoothedDepth > wander)
            wander = 0.4f * smoothedDepth;
        thresholdBase = 0.004f;
    } else {
        envelope *= releaseMultiplier;
        thresholdBase = 0.008f;
    }
    return gain;
}

void VinylNoise::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputFallsSilent(status, frames, tailCounter, tailLength))
        return;
    const float R = rate();
    // A countdown is at most clickIntervalScale * R when drawn, so a longer one predates a rate
    // tick that shortened the gaps. Zeroing it makes a click due at the next sample instead of
    // after the old wait.
    if ((enabled && reschedule) || static_cast<float>(clickCountdown) > clickIntervalScale * R) {
        clickCountdown = 0;
        reschedule = false;
    }
    wander = std::min(wander, 0.4f * smoothedDepth);
    const float clickFactor = clickFactorBase * clickLevel;
    const std::size_t length = delayBuffer.size();
    for (int n = offset; n < offset + frames; ++n) {
        const float L = inputs[0][n] + 1e-8f;
        const float Rin = inputs[1][n] + 1e-8f;
        if (--toneCountdown <= 0) {
            toneCountdown = toneReload;
            depthAndToneTick();
        }
        if (--rateCountdown <= 0) {
            rateCountdown = rateReload;
            rateTick();
        }
        smoothedDepth += (depthTarget - smoothedDepth) * depthSmoothing;
        const float G = detect(L, Rin);
        const float lv = smoothedDepth * envelope;
        // One draw serves the pop's size and gap, the crackle decision and the click's pitch,
        // level and gap, so these are correlated: a larger o gives a louder, higher click and a
        // longer wait after it.
        float o = fastRandomUnipolar();
        const float nA = fastRandomBipolar();
        const float nB = fastRandomBipolar();

        if (enabled) {
            const int32_t before = impulseCountdown--;
            // The second pop comes shortly before the next regular one, when the countdown reaches
            // secondImpulse: o = 0.5 at 48 kHz puts it 960 samples ahead. A value of -1 adds
            // nothing, because the countdown reaches -1 only on a sample where before <= 0 already
            // fires.
            if (before <= 0 || impulseCountdown == secondImpulse)
                impulse += (o - 0.5f) * 4.0f * popsLevel * lv;
            if (before <= 0) {
                impulseCountdown = static_cast<int32_t>((o + 0.8f) * R * impulseIntervalFactor);
                o = fastRandomUnipolar();
                secondImpulse = o > 0.75f ? -1 : static_cast<int32_t>(0.04f * R * o + 0.02f);
                // Odd values, including -1, send the pop through the rumble and crackle
                // low-passes; even ones send it straight to the presence filter, which sounds
                // brighter.
                impulseRouting = (secondImpulse & 1) != 0 ? 1.0f : 0.0f;
            }
        }
        // Decaying towards 1e-8 instead of 0 keeps the state out of the denormal range.
        impulse += (1e-8f - impulse) * impulseDecay;
        const float routed = 0.25f * impulse * impulseRouting;

        const float rb = rumbleLowPass.processSample((nA + routed) * wander) * rumbleLevel;
        rumbleSmoothed += (rb - rumbleSmoothed) * rumbleCoefficient;

        const float c = crackleLowPass.processSample((nB + routed) * wander);
        float y = 0.0f;
        if (length > 0) {
            delayBuffer[writeIndex] = c;
            writeIndex = writeIndex + 1 < length ? writeIndex + 1 : 0;
            // writeIndex has already advanced, so the sample read is delayLength - 1 old: 4319
            // samples at 48 kHz, about 90 ms. Adding length first keeps the unsigned index from
            // going below zero.
            y = delayBuffer[(writeIndex + length - delayLength % length) % length];
        }
        float crackle[2] = {1e-8f, 1e-8f};
        if (enabled && o < crackleProbability) {
            // Given o < crackleProbability, k is spread evenly over 0 to 40 whatever the rate. The
            // channels share y and take c with opposite signs, so their sum holds just the delayed
            // noise.
            const float k = crackleGain * o / crackleProbability;
            crackle[0] = crackleLevel * k * (c + y);
            crackle[1] = crackleLevel * k * (y - c);
        }
        const float white = wander * lv * whiteLevel;
        crackle[0] += fastRandomBipolar() * white;
        crackle[1] += fastRandomBipolar() * white;
        for (int ch = 0; ch < 2; ++ch)
            whiteState[ch] += (crackle[ch] - whiteState[ch]) * whiteCoefficient;

        float clickIn[2] = {0.0f, 0.0f};
        // While disabled the countdown stands still and no click starts, but one already being
        // held plays out.
        const int32_t clickBefore = enabled ? clickCountdown-- : 1;
        if (enabled && clickBefore <= 0) {
            clickToneCoefficient = onePoleCoefficient(2500.0f * (1.0f + (o - 1.0f) * clickToneSpread) / R);
            clickFrequency = 500.0f + 3000.0f * o;
            setClickResonators(true);
            wander += (0.4f * lv * o - wander) * 0.33f;
            // The fourth power favours short gaps, so clicks come in clusters: o = 0.5 waits a
            // sixteenth of the longest gap.
            clickCountdown = static_cast<int32_t>(o * o * o * o * clickIntervalScale * R);
            const float v = clickFactor * lv * o * o;
            const float a = fastRandomUnipolar();
            const float b = fastRandomUnipolar();
            clickAmplitude[0] = v * a * a;
            clickAmplitude[1] = v * b * b;
            clickHold = static_cast<int32_t>(static_cast<float>(clickLengthBase) * v * v);
            clickIn[0] = clickAmplitude[0];
            clickIn[1] = clickAmplitude[1];
        } else if (clickHold > 0) {
            --clickHold;
            clickIn[0] = clickAmplitude[0];
            clickIn[1] = clickAmplitude[1];
        }

        const float rumble = rb - rumbleSmoothed;
        const float ko = fastRandomUnipolar();
        // A triangle running from -1 at phase 0 to 1 at 0.5 and back. Taking away its 400 Hz
        // low-pass below weakens the fundamental and leaves mostly the harmonics.
        const float h = humPhase <= 0.5f ? 4.0f * humPhase - 1.0f : 3.0f - 4.0f * humPhase;
        humSmoothed += (h - humSmoothed) * humCoefficient;
        const float hum = (h - humSmoothed) * lv * (0.4f + 0.6f * wander) * humLevel;
        humPhase += humIncrement;
        if (humPhase > 1.0f)
            humPhase -= 1.0f;
        float N[2];
        for (int ch = 0; ch < 2; ++ch) {
            const float k = clickResonator[ch].processSample(clickIn[ch]) * ko;
            const float s = presence[ch].processSample(k + whiteState[ch] + (1.0f - impulseRouting) * impulse);
            // This low-pass also carries the crackle, white noise and direct pops, so the cutoff
            // drawn for a click colours them until the next click.
            clickToneState[ch] += (s - clickToneState[ch]) * clickToneCoefficient;
            const float noise = clickToneState[ch] + rumble + hum;
            N[ch] = lowShelf[ch].processSampleSmoothed(highShelf[ch].processSampleSmoothed(noise));
        }
        const float m = N[0] + N[1];
        // Stereo 0 sends N[0] + N[1] to both sides and 1 gives each side twice its own noise: 0.1
        // and 0.3 become 0.4 and 0.4, or 0.2 and 0.6.
        const float dd = (N[0] - N[1]) * stereo;
        outputs[0][n] = L + (m + dd) * G;
        outputs[1][n] = Rin + (m - dd) * G;
    }
}

} // namespace Vantor::Q6Z
