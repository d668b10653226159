/*
 * Runs a stereo signal through a low-pass or a high-pass biquad and blends the result with the dry
 * input. A position change only sets targets: a glide then moves the position inside the
 * per-sample calls, the table turns it into a cutoff, and coefficients are recomputed when the
 * table entry changes. Three ramps smooth the dry/filtered mix, the low/high mix and the output
 * gain. A member pointer holds the stage function in use and is chosen again when the side or its
 * ramp changes. Setting the sample rate resets all of this, so positions and resonance go in after
 * it.
 */
#include "dsp/core/helpers/DjFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z {

namespace {

// Cutoffs in Hz, about 4.6 % apart, except the last entry.
constexpr std::array<float, 128> kDjCutoffs = {
    60,    63,    66,    69,    72,    75,    79,    82,    86,    90,    94,    99,    103,   108,   113,   118,
    124,   130,   136,   142,   149,   156,   163,   170,   178,   187,   195,   204,   214,   224,   234,   245,
    256,   268,   281,   294,   307,   321,   336,   352,   368,   385,   403,   422,   442,   462,   484,   506,
    529,   554,   580,   607,   635,   664,   695,   727,   761,   796,   833,   872,   913,   955,   999,   1046,
    1094,  1145,  1198,  1254,  1312,  1373,  1436,  1503,  1573,  1646,  1722,  1802,  1886,  1973,  2065,  2161,
    2261,  2366,  2476,  2591,  2711,  2837,  2968,  3106,  3250,  3401,  3559,  3724,  3897,  4078,  4267,  4465,
    4672,  4889,  5116,  5354,  5602,  5862,  6134,  6419,  6717,  7028,  7355,  7696,  8053,  8427,  8818,  9227,
    9655,  10103, 10572, 11063, 11576, 12114, 12676, 13264, 13880, 14524, 15198, 15903, 16641, 17414, 18222, 20000};
constexpr float kBottomCutoff = 60.0f;
constexpr float kTopCutoff = 20000.0f;
constexpr float kPi = 3.14159265358979f;

// Index runs from 0 to 15; index 8, for example, gives 0.7 + 18.4 / 15, about 1.93.
float resonanceQ(int index) noexcept { return 0.7f + static_cast<float>(index) * 2.3f / 15.0f; }

// A NaN or out-of-range control acts as the nearest end (NaN as 0).
float unit(float x) noexcept { return x > 0.0f ? std::min(x, 1.0f) : 0.0f; }

struct Coefficients {
    float k2, d, a1, a2;
};

// The shared denominator terms of the bilinear low-/high-pass. The cutoff is held below 0.45 ×
// rate: the table reaches 20 kHz, and at rates under 44.1 kHz tan(π·fc/sr) would pass π/2 and
// turn the section unstable.
Coefficients common(float cutoff, float q, float rate) noexcept {
    const float fc = std::min(cutoff, 0.45f * rate);
    const float k = std::tan(kPi * fc / rate);
    const float k2 = k * k;
    const float d = 1.0f + k / q + k2;
    // The feedback terms are negated because the stage adds its feedback. The low-pass then has
    // gain 1 at DC: its feedforward sum 4 k2 / d equals 1 - a1 - a2.
    return {k2, d, -2.0f * (k2 - 1.0f) / d, -(1.0f - k / q + k2) / d};
}

} // namespace

float DjFilter::cutoffForPosition(float position) noexcept {
    const float p = unit(position);
    // Rounds to the nearest entry: 0.5 gives 63.5 + 0.5 = 64, which is 1094 Hz.
    const int index = std::min(127, static_cast<int>(p * 127.0f + 0.5f));
    return kDjCutoffs[static_cast<size_t>(index)];
}

// Starts from wherever the position stands, so a new target in mid-glide causes no jump.
void DjFilter::Glide::start(float to, int64_t length) noexcept {
    target = to;
    if (length > 0) {
        step = (target - position) / static_cast<float>(length);
        remaining = length;
    } else {
        position = target;
        step = 0.0f;
        // Zero, not -1, leaves one step, so the next advance still reports a move and the cutoff
        // is refreshed.
        remaining = 0;
    }
}

bool DjFilter::Glide::advance() noexcept {
    if (remaining < 0)
        return false;
    // Worked back from the target, so rounding does not build up and the step at remaining 0 lands
    // exactly on it. A length of 4 from 0 to 1 gives 0, 0.25, 0.5, 0.75, 1: one call more than the
    // length, the first at the old position.
    position = target - static_cast<float>(remaining) * step;
    --remaining;
    return true;
}

DjFilter::DjFilter() noexcept { setSampleRate(44100.0f); }

void DjFilter::setSampleRate(float sampleRate) noexcept {
    rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    engageRamp.setSampleRate(rate);
    gainRamp.setSampleRate(rate);
    sideRamp.setSampleRate(rate);
    lowSide = false;
    glideSteps = static_cast<int64_t>(0.2 * static_cast<double>(rate));
    // These positions must match the cutoffs set below (1 is 20 kHz, 0 is 60 Hz);
    // updateCoefficients then finds no change and leaves the gain target alone.
    lowGlide = Glide{1.0f, 1.0f, 0.0f, 0};
    highGlide = Glide{0.0f, 0.0f, 0.0f, 0};
    lowCutoff = kTopCutoff;
    highCutoff = kBottomCutoff;
    quality = resonanceQ(0);
    noKill = 0;
    setLowPassCoefficients(lowCutoff);
    setHighPassCoefficients(highCutoff);
    gainRamp.reset(1.0f);
    engageRamp.reset(0.0f);
    sideRamp.reset(0.5f);
    neutral = true;
    engageRamp.setTarget(0.0f);
    updateCoefficients();
    selectStage();
    lowStage.reset();
    highStage.reset();
    stage = &DjFilter::processHighPass;
}

void DjFilter::setPosition(float x) noexcept {
    x = unit(x);
    if (x > 0.505f) {
        neutral = false;
        engageRamp.setTarget(1.0f);
        lowSide = false;
        sideRamp.setTarget(1.0f);
        // The cap ends the travel at 0.984, entry 125 or 17414 Hz, short of the 20 kHz entry that
        // updateGainTarget treats as mute.
        highGlide.start((std::min(x, 0.992f) - 0.5f) * 2.0f, glideSteps);
    } else if (x < 0.495f) {
        neutral = false;
        engageRamp.setTarget(1.0f);
        lowSide = true;
        sideRamp.setTarget(0.0f);
        // Stretches the lower half over the whole table: 0.25 becomes 0.5, or 1094 Hz, and 0
        // reaches the muting 60 Hz entry.
        lowGlide.start(2.0f * x, glideSteps);
    } else {
        neutral = true;
        engageRamp.setTarget(0.0f);
    }
    updateCoefficients();
    selectStage();
}

void DjFilter::setResonance(float x) noexcept {
    // Rounds to one of 16 steps, so small control moves may leave Q unchanged.
    quality = resonanceQ(static_cast<int>(unit(x) * 15.0f + 0.5f));
    if (lowSide)
        setLowPassCoefficients(lowCutoff);
    else
        setHighPassCoefficients(highCutoff);
}

void DjFilter::setBypass(bool bypass) noexcept {
    neutral = bypass;
    engageRamp.setTarget(bypass ? 0.0f : 1.0f);
}

// The gain target is re-derived here even when no cutoff changes: setting no-kill at the bottom of
// the travel must lift the mute (and clearing it must mute again).
void DjFilter::setNoKill(bool kill) noexcept {
    noKill = kill ? 1 : 0;
    updateCoefficients();
    updateGainTarget();
}

void DjFilter::updateCoefficients() noexcept {
    bool changed = false;
    // While the sides crossfade both stages are heard, so both cutoffs are followed; once settled,
    // only the selected side's is.
    const bool sideSettled = sideRamp.isSettled();
    if (lowSide || !sideSettled) {
        const float cutoff = cutoffForPosition(lowGlide.position);
        if (cutoff != lowCutoff) {
            lowCutoff = cutoff;
            changed = true;
            // Not while muted: the coefficients follow at the next change once the gain rises.
            if (gainRamp.value() > 0.0f)
                setLowPassCoefficients(cutoff);
        }
    }
    if (!(lowSide && sideSettled)) {
        const float cutoff = cutoffForPosition(highGlide.position);
        if (cutoff != highCutoff) {
            highCutoff = cutoff;
            changed = true;
            if (gainRamp.value() > 0.0f)
                setHighPassCoefficients(cutoff);
        }
    }
    if (changed)
        updateGainTarget();
}

void DjFilter::updateGainTarget() noexcept {
    // Exact float comparison works here because the cutoffs are copied from the table, whose end
    // entries equal these constants.
    const bool muted = noKill == 0 && (lowSide ? lowCutoff == kBottomCutoff : highCutoff == kTopCutoff);
    gainRamp.setTarget(muted ? 0.0f : 1.0f);
}

void DjFilter::selectStage() noexcept {
    if (!sideRamp.isSettled())
        stage = &DjFilter::processCrossfade;
    else
        stage = lowSide ? &DjFilter::processLowPass : &DjFilter::processHighPass;
}

float DjFilter::processLowPass(int channel, float x) noexcept {
    if (lowGlide.advance())
        updateCoefficients();
    return lowStage.processSample(channel, x);
}

float DjFilter::processHighPass(int channel, float x) noexcept {
    if (highGlide.advance())
        updateCoefficients();
    return highStage.processSample(channel, x);
}

float DjFilter::processCrossfade(int channel, float x) noexcept {
    // Moves one glide per call, the low one first; a high glide waits here until the low one has
    // run out.
    if (lowGlide.remaining >= 0 ? lowGlide.advance() : highGlide.advance())
        updateCoefficients();
    const float lp = lowStage.processSample(channel, x);
    const float hp = highStage.processSample(channel, x);
    // Runs once per channel, so the side ramp moves twice per frame. Selecting again straight
    // after it leaves the crossfade as soon as the ramp settles, possibly between left and right.
    sideRamp.notify();
    selectStage();
    const float r = sideRamp.value();
    return lp + r * (hp - lp);
}

void DjFilter::setLowPassCoefficients(float cutoff) noexcept {
    const Coefficients c = common(cutoff, quality, rate);
    lowStage.a0 = c.k2 / c.d;
    lowStage.a1 = 2.0f * c.k2 / c.d;
    lowStage.a2 = c.k2 / c.d;
    lowStage.b1 = c.a1;
    lowStage.b2 = c.a2;
}

void DjFilter::setHighPassCoefficients(float cutoff) noexcept {
    const Coefficients c = common(cutoff, quality, rate);
    highStage.a0 = 1.0f / c.d;
    highStage.a1 = -2.0f / c.d;
    highStage.a2 = 1.0f / c.d;
    highStage.b1 = c.a1;
    highStage.b2 = c.a2;
}

void DjFilter::process(float* const in[2], float* const out[2], long frames) noexcept {
    if (frames <= 0)
        return;
    const size_t n = static_cast<size_t>(frames);
    // Flat and fully faded out: the input is copied as it is, while glides, ramps and filter
    // histories stand still.
    if (neutral && engageRamp.isSettled()) {
        for (int c = 0; c < 2; ++c) {
            if (out[c] != in[c])
                std::memmove(out[c], in[c], n * sizeof(float));
        }
        return;
    }
    float* inL = in[0];
    float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];
    for (size_t i = 0; i < n; ++i) {
        // Both inputs are read before either output is written, which in-place processing relies
        // on.
        const float xl = inL[i];
        const float xr = inR[i];
        const float fl = (this->*stage)(0, xl);
        const float fr = (this->*stage)(1, xr);
        engageRamp.notify();
        gainRamp.notify();
        const float e = engageRamp.value();
        const float g = gainRamp.value();
        // e = 0 is the dry input, 1 the filtered one: x = 1, f = 0.2, e = 0.25 gives 0.8 before
        // the gain.
        outL[i] = g * (xl + e * (fl - xl));
        outR[i] = g * (xr + e * (fr - xr));
    }
}

} // namespace Vantor::Q6Z
