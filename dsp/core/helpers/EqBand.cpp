/*
 * Designs a stereo biquad band and a gain stage, and ramps each from its old setting to a new one
 * so that a change causes no jump. With smoothing on, setup and setGainDb only store a target and
 * count up; the block processors compare the counters at the end of a block and start the ramp
 * there, so several changes made before that merge into one ramp to the last target. During a
 * ramp, start already holds the new value and delta the old minus the new: start + position ×
 * delta gives the old value at position 1 and the new one at 0.
 */
#include "dsp/core/helpers/EqBand.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

constexpr double kEqBandPi = 3.141592653589793;
// Falling from 1 toward −0.2, the fade level crosses 0 after ln(1.2 / 0.2) / 89.376 ≈ 0.020 s,
// about 880 samples at 44.1 kHz.
constexpr float kCrossfadeRate = 89.37601f;
const EqBand::Coefficients kUnity{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};

float crossfadeRateFor(float sampleRate) noexcept { return kCrossfadeRate / std::max(32000.0f, sampleRate); }

// Gains within ±0.1 dB count as 0 dB.
float clampGain(float dB) noexcept {
    const float g = std::clamp(dB, -48.0f, 48.0f);
    return std::fabs(g) < 0.1f ? 0.0f : g;
}

} // namespace

void CrossfadeProtocol::reset(float sampleRate) noexcept {
    active = startActive = targetActive = crossfading = false;
    hold = false;
    // Smoothing is on again after a reset, so an owner that wants settings applied at once has to
    // switch it off after prepare, not before.
    initialised = true;
    changeCounter = appliedCounter = 0;
    position = 0.0f;
    crossfadeRate = crossfadeRateFor(sampleRate);
    crossfadeEnd = -0.2f;
}

bool CrossfadeProtocol::announce(bool nowActive) noexcept {
    targetActive = nowActive;
    if (initialised) {
        hold = false;
        ++changeCounter;
        return true;
    }
    active = startActive = nowActive;
    crossfading = false;
    return false;
}

bool CrossfadeProtocol::finishBlock() noexcept {
    // The exact comparison works because the step floors the position at 0. Until then active
    // keeps its old value, even though the crossfading branch is already processing.
    if (position != 0.0f)
        return false;
    crossfading = false;
    active = startActive;
    return true;
}

bool CrossfadeProtocol::takePending() noexcept {
    if (changeCounter == appliedCounter || hold)
        return false;
    appliedCounter = changeCounter;
    crossfading = true;
    position = 1.0f;
    // Latched here because a later announce overwrites targetActive while this ramp is still
    // running, and finishBlock must settle on the flag that belongs to the ramp.
    startActive = targetActive;
    return true;
}

EqBand::EqBand() noexcept { prepare(44100.0f); }

void EqBand::prepare(float sampleRate) noexcept {
    states.fill(0.0);
    current = start = target = kUnity;
    delta.fill(0.0f);
    rate = std::max(32000.0f, sampleRate);
    fade.reset(rate);
    frequencyFraction = 0.5f;
    widthValue = 1.0f;
    gainValue = 0.0f;
    type = 7;
}

EqBand::Coefficients EqBand::design(int64_t type, double f, double q, double g) noexcept {
    // Angles in double precision, their sines and cosines in single precision.
    const double w = kEqBandPi * f;
    const double theta = kEqBandPi * f / 2.0;
    const double cosW = static_cast<double>(std::cos(static_cast<float>(w)));
    const double sinW = static_cast<double>(std::sin(static_cast<float>(w)));
    const double cosT = static_cast<double>(std::cos(static_cast<float>(theta)));
    const double sinT = static_cast<double>(std::sin(static_cast<float>(theta)));
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    switch (type) {
    case 0:
    case 1: {
        // p is the pole, and the numerator is scaled for unity gain at DC (low-pass) or Nyquist
        // (high-pass). At f = 0.5 the pole is 0 and the low-pass becomes the average 0.5 x + 0.5
        // x1.
        const double p = (cosT - sinT) / (cosT + sinT);
        b0 = type == 0 ? (1.0 - p) / 2.0 : (1.0 + p) / 2.0;
        b1 = type == 0 ? b0 : -b0;
        a1 = p;
        break;
    }
    case 2:
    case 3: {
        // q acts as a bandwidth, the reciprocal of the usual Q: a larger value damps more. The
        // numerator is again derived from the poles for unity gain in the passband.
        const double r = q * sinW;
        a2 = (r - 2.0) / (r + 2.0);
        a1 = cosW * (1.0 - a2);
        const double t = type == 2 ? (1.0 - a1 - a2) / 4.0 : (1.0 + a1 - a2) / 4.0;
        b0 = t;
        b1 = type == 2 ? 2.0 * t : -2.0 * t;
        b2 = t;
        break;
    }
    case 4: {
        const double A = std::pow(10.0, g / 20.0);
        const double r = A - 1.0;
        // A cut divides the width term by A, which makes it the exact inverse of the boost: +6 dB
        // and −6 dB at the same frequency and width cancel.
        a2 = r > 0.0 ? (-1.0 + q * sinT) / (1.0 + q * sinT) : (-A + q * sinT) / (A + q * sinT);
        a1 = cosW * (1.0 - a2);
        b1 = -a1;
        const double m = r * (a2 + 1.0) / 2.0; // 0 at 0 dB: the pass-through numerator
        b0 = 1.0 + m;
        b2 = -(m + a2);
        break;
    }
    case 5:
    case 6: {
        // Half the gain in dB, because the shelf plateau reaches A squared: 12 dB gives A ≈ 1.995
        // and a plateau of about 3.98.
        const double A = std::pow(10.0, g / 40.0);
        const double s = std::sqrt(A) * q * sinW;
        const double sign = type == 5 ? 1.0 : -1.0; // the high shelf mirrors the cosine terms
        const double k = 1.0 / ((A + 1.0) + sign * (A - 1.0) * cosW + s);
        a1 = sign * 2.0 * ((A - 1.0) + sign * (A + 1.0) * cosW) * k;
        a2 = -((A + 1.0) + sign * (A - 1.0) * cosW - s) * k;
        b0 = A * ((A + 1.0) - sign * (A - 1.0) * cosW + s) * k;
        b1 = sign * 2.0 * A * ((A - 1.0) - sign * (A + 1.0) * cosW) * k;
        b2 = A * ((A + 1.0) - sign * (A - 1.0) * cosW - s) * k;
        break;
    }
    default:
        break;
    }
    return {static_cast<float>(b0), static_cast<float>(b1), static_cast<float>(b2), static_cast<float>(a1),
            static_cast<float>(a2)};
}

bool EqBand::setup(int64_t newType, bool enabled, float f, float q, float g) noexcept {
    frequencyFraction = std::clamp(f, 0.0001f, 0.999f);
    widthValue = std::clamp(q, 0.0004f, 5.0f);
    gainValue = clampGain(g);
    type = newType;
    Coefficients c = design(type, frequencyFraction, widthValue, gainValue);
    bool nowActive = enabled && type >= 0 && type <= 6;
    // Comparing with exactly 0 is enough because clampGain has already collapsed small gains to
    // it. Types 0 to 3 ignore the gain and stay active at 0 dB.
    if (!nowActive || (type >= 4 && type <= 6 && gainValue == 0.0f)) {
        // Keep the poles with a numerator equal to the denominator, so switching crossfades smoothly.
        c[0] = 1.0f;
        // The signs flip because feedback is added: the denominator is 1 − a1 z⁻¹ − a2 z⁻².
        c[1] = -c[3];
        c[2] = -c[4];
        nowActive = false;
    }
    if (fade.announce(nowActive)) {
        target = c;
    } else {
        current = start = target = c;
        delta.fill(0.0f);
        states.fill(0.0);
    }
    return nowActive;
}

// States 0 and 1 belong to the left channel, 2 and 3 to the right. Feedback uses the double
// result; only the output is rounded to float.
void EqBand::runBiquad(const Coefficients& c, float& left, float& right) noexcept {
    const double b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
    const double xl = left;
    const double yl = b0 * xl + states[0];
    states[0] = b1 * xl + a1 * yl + states[1];
    states[1] = b2 * xl + a2 * yl;
    left = static_cast<float>(yl);
    const double xr = right;
    const double yr = b0 * xr + states[2];
    states[2] = b1 * xr + a1 * yr + states[3];
    states[3] = b2 * xr + a2 * yr;
    right = static_cast<float>(yr);
}

void EqBand::processBlock(float* left, float* right, int frames) noexcept {
    if (fade.crossfading) {
        for (int i = 0; i < frames; ++i) {
            const float position = fade.step();
            for (size_t k = 0; k < current.size(); ++k)
                current[k] = start[k] + position * delta[k];
            runBiquad(current, left[i], right[i]);
        }
        // If the ramp ends inside the block, the position stays at 0 and the remaining frames
        // already run on the new coefficients.
        if (fade.finishBlock())
            current = start;
    } else {
        if (fade.active) {
            for (int i = 0; i < frames; ++i)
                runBiquad(current, left[i], right[i]);
        }
        // Checked after filtering, so a new target is first heard in the following block.
        if (fade.takePending()) {
            start = target;
            for (size_t k = 0; k < current.size(); ++k)
                delta[k] = current[k] - target[k];
        }
    }
    for (double& s : states) {
        if (std::fabs(s) < 1e-15)
            s = 0.0;
    }
}

// Describes the stored settings, not the coefficients in use, so during a ramp it already shows
// the curve being approached.
bool EqBand::magnitudeResponse(const float* frequencies, float* magnitudes, int n) const noexcept {
    if (!fade.targetActive)
        return false;
    const double scale = rate <= 96000.0f ? 0.5 : 1.0;
    const Coefficients c = design(type, scale * frequencyFraction, widthValue, gainValue);
    const double b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
    for (int i = 0; i <= n; ++i) {
        const double w = kEqBandPi * scale * static_cast<double>(frequencies[i]);
        const double c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2.0 * w), s2 = std::sin(2.0 * w);
        const double numRe = b0 + b1 * c1 + b2 * c2, numIm = -(b1 * s1 + b2 * s2);
        const double denRe = 1.0 - a1 * c1 - a2 * c2, denIm = a1 * s1 + a2 * s2;
        magnitudes[i] =
            static_cast<float>(std::sqrt((numRe * numRe + numIm * numIm) / (denRe * denRe + denIm * denIm)));
    }
    return true;
}

void SmoothedGain::prepare(float sampleRate) noexcept {
    current = start = target = 1.0f;
    delta = 0.0f;
    fade.reset(sampleRate);
    gainDbValue = 0.0f;
}

void SmoothedGain::setGainDb(float dB) noexcept {
    gainDbValue = clampGain(dB);
    const float g = std::pow(10.0f, gainDbValue / 20.0f);
    if (fade.announce(gainDbValue != 0.0f)) {
        target = g;
    } else {
        current = start = target = g;
        delta = 0.0f;
    }
}

void SmoothedGain::process(const float* inL, const float* inR, float* outL, float* outR, int frames) noexcept {
    if (fade.crossfading) {
        for (int i = 0; i < frames; ++i) {
            current = start + fade.step() * delta;
            outL[i] = current * inL[i];
            outR[i] = current * inR[i];
        }
        if (fade.finishBlock())
            current = start;
    } else {
        // An inactive stage has settled at 0 dB, so the input can be copied without multiplying.
        const bool active = fade.active;
        for (int i = 0; i < frames; ++i) {
            outL[i] = active ? current * inL[i] : inL[i];
            outR[i] = active ? current * inR[i] : inR[i];
        }
    }
    // After either branch: a target set since the last ramp started starts a ramp from the gain
    // reached (a band instead waits for its running ramp to end).
    if (fade.takePending()) {
        // Measuring delta from the gain reached keeps a restarted ramp continuous: at 0.7 with a
        // new target of 0.9, delta is −0.2 and position 1 gives 0.7 again.
        start = target;
        delta = current - target;
    }
}

} // namespace Vantor::Q6Z
