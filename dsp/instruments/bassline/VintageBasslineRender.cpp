// The per-sample signal chain of VintageBassline: impulse-built oscillators into a leaky
// integrator, the sine-like crossfade, the tracking peak EQ, clipper, three-pole low-pass,
// amplitude envelope, drive and a DC-blocked output added equally to both channels.
#include "dsp/core/base/BandLimitedImpulseTables.h"
#include "dsp/instruments/bassline/VintageBassline.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::Bassline {

namespace {

constexpr float kBasslineTwoPi = 6.2831853f;

// p − 1.5 p³ + 0.5 p⁵: one sine-like cycle over the phase range −1..1.
inline float basslineSineShape(float p) noexcept {
    const float p2 = p * p;
    return p * (1.0f + p2 * (-1.5f + 0.5f * p2));
}

inline float basslineWrap(float phase) noexcept {
    return phase > 1.0f ? phase - 2.0f : phase;
}

} // namespace

void VintageBassline::Clipper::set(float knee, float gain) noexcept {
    k = knee;
    c1 = -0.25f / knee;
    c2 = (1.0f + 1.0f / knee) * 0.5f;
    c3 = (2.0f - knee - 1.0f / knee) * 0.25f;
    g = gain;
}

float VintageBassline::Clipper::shape(float x) const noexcept {
    const float a = g * x;
    const float u = std::fabs(a);
    if (u <= 1.0f - k)
        return a;
    const float sign = a < 0.0f ? -1.0f : 1.0f;
    if (u <= 1.0f + k)
        return sign * (c1 * u * u + c2 * u + c3);
    return sign;
}

float VintageBassline::Clipper::twoPoint(float x) noexcept {
    const float y = (shape((previous + x) * 0.5f) + shape(x)) * 0.5f;
    previous = x;
    return y;
}

void VintageBassline::insertImpulse(float* ring, int readIndex, float position, float height) noexcept {
    // The position is counted in 64ths of a sample from the start of the current sample; the
    // shared table reads it as a fraction 0..1 (exactly 1 stays inside the table).
    addBandLimitedImpulse(ring, readIndex, position * (1.0f / 64.0f), height);
}

void VintageBassline::designEq(float frequency, float gainDb) noexcept {
    if (eqDesigned && eqSteps < 8) {
        for (int i = 0; i < 5; ++i)
            eqCurrent[i] += eqStep[i];
        ++eqSteps;
        return;
    }
    const float w = kBasslineTwoPi * frequency * samplePeriod;
    const float alpha = std::sin(w) / (2.0f * 5.0f);
    const float A = std::pow(10.0f, 0.025f * gainDb); // the square root of the linear gain
    const float n = 1.0f / (1.0f + alpha / A);
    eqTarget[0] = (1.0f + alpha * A) * n;
    eqTarget[1] = -2.0f * std::cos(w) * n;
    eqTarget[2] = (1.0f - alpha * A) * n;
    eqTarget[3] = eqTarget[1];
    eqTarget[4] = (1.0f - alpha / A) * n;
    if (eqDesigned) {
        for (int i = 0; i < 5; ++i) {
            eqStep[i] = (eqTarget[i] - eqCurrent[i]) * 0.125f;
            eqCurrent[i] += eqStep[i];
        }
        eqSteps = 1;
    } else {
        for (int i = 0; i < 5; ++i) {
            eqCurrent[i] = eqTarget[i];
            eqStep[i] = 0.0f;
        }
        eqSteps = 8;
    }
    eqDesigned = true;
}

float VintageBassline::renderSample() noexcept {
    const float T = samplePeriod;
    driveGain += (driveGainTarget - driveGain) * smoothCoef;
    driveMakeup += (driveMakeupTarget - driveMakeup) * smoothCoef;
    clipper2.set(0.1f, driveGain);

    attackLevel += attackStep;
    if ((attackStep > 0.0f && attackLevel > 1.0f) || (attackStep < 0.0f && attackLevel < 1.0f)) {
        attackLevel = 1.0f;
        attackStep = 0.0f;
    }
    currentFreq += (targetFreq - currentFreq) * glideCoef;
    const float k = std::min(0.33f, (1.0f + pitchModEnv) * bendRatio * currentFreq);
    largestIncrement = std::max(largestIncrement, k);
    pitchModEnv *= pitchModDecay;

    phaseA -= k;
    phaseB -= 1.5f * k;
    sinePhase = basslineWrap(sinePhase + 2.0f * k);
    sinePhaseFifth = basslineWrap(sinePhaseFifth + 3.0f * k);
    sinePhaseSub = basslineWrap(sinePhaseSub + k);

    const float g = shape;
    const float inverseK = k > 0.0f ? 1.0f / k : 0.0f;
    if (!halfA && phaseA <= widthA) {
        insertImpulse(ringA, readA, 64.0f * (widthA - phaseA) * inverseK, g - 1.0f);
        halfA = true;
    } else if (phaseA < 0.0f) {
        insertImpulse(ringA, readA, -64.0f * phaseA * inverseK, 1.0f + subSign);
        subSign = subSign > 0.0f ? -subSign : subAmount;
        phaseA += 1.0f;
        halfA = g == 1.0f;
        widthA = g < 1.0f ? 0.5f - 0.1f * g * g : 0.5f;
    }
    if (!halfB && phaseB <= widthB) {
        insertImpulse(ringB, readB, 64.0f * (widthB - phaseB) * inverseK, g - 1.0f);
        halfB = true;
    } else if (phaseB < 0.0f) {
        insertImpulse(ringB, readB, -64.0f * phaseB * inverseK, 1.0f);
        phaseB += 1.0f;
        halfB = g == 1.0f;
        widthB = g < 1.0f ? 0.5f - 0.1f * g * g : 0.5f;
    }
    const float a = ringA[readA];
    ringA[readA] = 0.0f;
    readA = (readA + 1) & 15;
    const float b = ringB[readB];
    ringB[readB] = 0.0f;
    readB = (readB + 1) & 15;
    integrator = integrator + (a - g * k) + fifthAmount * (b - 1.5f * g * k) - hpCoef * integrator;

    float v = integrator;
    if (sineAmount > 0.0f) {
        v = integrator * keepAmount + sineAmount * basslineSineShape(sinePhase);
        if (subAmount + fifthAmount > 0.0f)
            v += sineAmount *
                 (fifthAmount * basslineSineShape(sinePhaseFifth) + subAmount * basslineSineShape(sinePhaseSub));
    }

    eqFreqMult += (eqMultiplier - eqFreqMult) * filterDecayCoef;
    eqGain += (eqGainTarget - eqGain) * filterDecayCoef;
    // At most 20 kHz, and below Nyquist where the rate is too low for that (below 40 kHz a
    // 20 kHz peak would fold past Nyquist and the section turn unstable).
    const float eqHz = std::min(std::min(20000.0f, 0.49f / T), k * eqFreqMult / T);
    designEq(eqHz, eqGain);
    const float w = v - eqCurrent[3] * eqW1 - eqCurrent[4] * eqW2;
    const float e = eqCurrent[0] * w + eqCurrent[1] * eqW1 + eqCurrent[2] * eqW2;
    eqW2 = eqW1;
    eqW1 = w;

    const float z = clipper1.twoPoint(e);

    modWheelSmoothed += (modWheel - modWheelSmoothed) * smoothCoef;
    filterEnv += (filterEnvTarget - filterEnv) * filterDecayCoef;
    // Before the first note the reference is 0: the ratio then rests at 0 instead of dividing by it.
    const float ratioTarget = filterRef > 0.0f ? (1.0f + envAmount) * cutoffBase / filterRef : 0.0f;
    cutoffRatio += (ratioTarget - cutoffRatio) * smoothCoef;
    const float G = std::min((1.0f + modWheelSmoothed) * cutoffRatio * filterEnv, 1.95f - 0.8f * damping);
    largestCutoff = std::max(largestCutoff, G);
    const float q = filterPrevious + z;
    s1 += G * (q + damping * (q - s1) - s2);
    s2 += G * s1;
    filterPrevious = z;
    const float G3 = G < 0.5f ? 2.0f * G : 1.0f;
    s3 += (s2 - s3) * G3;

    const float target = attackLevel * decayEnv;
    const float r = legatoRise && target > ampSmooth ? legatoRetain : ampRetain;
    ampSmooth = target + (ampSmooth - target) * r;
    decayEnv *= decayFactor;
    decayFactor *= decayAccel;
    const float x = s3 * ampSmooth;

    float d = 0.0f;
    if (driveClip) {
        d = clipper2.twoPoint(x) * driveMakeup;
    } else {
        const float m = (overdrivePrevious + x) * 0.5f;
        const float drive = driveAmount * m;
        const float L = driveLimit;
        d = ((m + std::fabs(L + drive) - std::fabs(drive - L)) * 0.67f + clipper2.twoPoint(x)) * 0.5f * 2.4f;
        overdrivePrevious = x;
    }
    const float o = d * levelCurrent + 1e-8f - outputDc;
    outputDc += hpCoef * o;
    return o;
}

void VintageBassline::renderChain(float* left, float* right, int from, int frames) noexcept {
    float levelStep = (outputLevel * volume * veloAmpFactor - levelCurrent) * rampFactor;
    if (std::fabs(levelStep) < 1e-8f * rampFactor)
        levelStep = 0.0f;
    float driveStep = (driveAmountTarget - driveAmount) * rampFactor;
    if (std::fabs(driveStep) < 1e-8f * rampFactor)
        driveStep = 0.0f;
    for (int i = from; i < frames; ++i) {
        // A note-on delayed by t samples starts at sample t of the stretch it came with.
        if (pendingCountdown > 0 && --pendingCountdown == 0)
            startPending();
        const float o = renderSample();
        left[i] += o;
        right[i] += o;
        declickTail = o;
        levelCurrent += levelStep;
        driveAmount += driveStep;
    }
}

void VintageBassline::render(float**, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (getPendingRecordCount() > 0)
        updateVoices();
    if (frames <= 0 || outputs == nullptr || outputs[0] == nullptr || outputs[1] == nullptr)
        return;
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    if (attackStep == 0.0f && decayEnv + ampSmooth < 0.01f) {
        legatoRise = sounding = false;
        decayFactor = ampRetain = silenceRetain;
    }
    if (sounding)
        decayFactor = ampDecayFactor;

    int from = 0;
    if (isSilent()) {
        // The voice goes back only when no note waits for it: a delayed note-on obtained the
        // voice when it arrived and starts within this silence.
        if (pendingCountdown == 0)
            giveVoiceBack();
        levelCurrent = outputLevel * volume * veloAmpFactor;
        driveAmount = driveAmountTarget;
        noteStack.clear();
        const float tailFactor = 1.0f - 0.2f * (1.0f - fastRelease);
        bool started = false;
        bool wrote = false;
        for (; from < frames; ++from) {
            if (declickTail != 0.0f) {
                declickTail *= tailFactor;
                left[from] += declickTail;
                right[from] += declickTail;
                wrote = true;
            }
            if (pendingCountdown > 0 && --pendingCountdown == 0) {
                startPending();
                started = true;
                break;
            }
        }
        if (std::fabs(declickTail) < 1e-8f)
            declickTail = 0.0f;
        if (!started) {
            if (wrote && status != nullptr)
                *status &= ~uint64_t{2};
            return;
        }
        // The sample at `from` is the note's first: the chain renders it and the rest.
        renderChain(left, right, from, frames);
    } else {
        renderChain(left, right, 0, frames);
    }
    if (status != nullptr)
        *status &= ~uint64_t{2};
}

} // namespace Vantor::Q6Z::Bassline
