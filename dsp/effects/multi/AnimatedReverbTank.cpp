/*
 * Runs a feedback network of eight modulated diffusion stages that turns a stereo signal into a
 * reverb tail, in place. For each sample, process mixes the stages' previous outputs, weights
 * three bands with the decay gains, adds the input, moves the shared modulation and runs the
 * stages, whose results feed the next sample. Density and room size go through the change fade,
 * and endBlock applies them when the fade allows it. setSampleRate must come first because it
 * sizes the stages; clear then loads the modulation and ambience targets without a glide.
 */
#include "dsp/effects/multi/AnimatedReverbTank.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/AllpassCrossover.h"

namespace Vantor::Q6Z {

namespace {

// Base delays of the six sections of each stage at 48 kHz; the sixth is also the stage's length
// constant.
constexpr float kAnimatedTaps[AnimatedReverbTank::kStages][AnimatedDiffusionStage::kSections] = {
    {487.1f, 719.1f, 1069.1f, 1567.1f, 2309.1f, 3407.1f},  {492.2f, 741.2f, 1098.2f, 1603.2f, 2339.2f, 3529.2f},
    {509.3f, 761.3f, 1123.3f, 1657.3f, 2431.3f, 3607.3f},  {617.4f, 856.4f, 1227.4f, 1799.4f, 2879.4f, 4123.4f},
    {659.5f, 971.5f, 1433.5f, 2113.5f, 3119.5f, 4329.5f},  {701.6f, 1023.6f, 1601.6f, 2222.6f, 3337.6f, 4603.6f},
    {739.7f, 1093.7f, 1613.7f, 2381.7f, 3511.7f, 4899.7f}, {783.8f, 1133.8f, 1699.8f, 2503.8f, 3788.8f, 5179.8f},
};

// Which modulation value each stage reads: 0 none, 1 the offset, 2 the inverted offset.
constexpr uint8_t kModulationPatterns[9][AnimatedReverbTank::kStages] = {
    {1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 0, 0},
    {1, 1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 2, 1, 1, 2, 2, 1},
};

constexpr float kAnimatedCoefficients[AnimatedDiffusionStage::kSections] = {0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f};
constexpr float kAnimatedFadeConstant = 89.376f;
constexpr float kAnimatedDenormalFloor = 1e-15f;
// The largest modulation amplitude accepted, in samples: far beyond any headroom, and inside an
// int's range.
constexpr float kLargestAmplitude = 16777216.0f;

// Falls from 1 at y = 0 to 0 at y = 1. At 0.5 it gives 0.04375 + 0.6625 = 0.70625, the default of
// both ambience weights.
float animatedBlend(float y) noexcept {
    return 0.35f * y * y * y + (1.0f - 1.35f * y * y);
}

} // namespace

void AnimatedReverbTank::setSampleRate(float rate) {
    sampleRate = std::max(rate, 32000.0f);
    const float x = sampleRate / 48000.0f;
    // Spare line length for the modulation: 1200 samples at 48 kHz, 2400 at 96 kHz.
    modHeadroom = static_cast<int32_t>(1200.0f * x);
    for (size_t k = 0; k < kStages; ++k)
        stages[k].setSize(modHeadroom + static_cast<int32_t>(kAnimatedTaps[k][5] * x) + 2);
    modOffset = modSlopePerCycle = modPhase = 0.0f;
    change.reset(kAnimatedFadeConstant / sampleRate);
    density = densityTarget = roomSize = roomSizeTarget = 1.0f;
    decayTime = decayLow = decayHigh = 0.5f;
    stageOut.fill(0.0f);
    // The crossover states start from silence too: a re-prepare after a non-finite block must not
    // keep a NaN circulating in the feedback.
    lowpass.fill(FirstOrder{});
    highpass.fill(FirstOrder{});
    // Deferral is off while the defaults load, so they need no fade, and is switched on again at
    // the end.
    change.setDeferred(false);
    smoothing = onePoleCoefficient(10.0f / sampleRate);
    setDensity(1.0f);
    // The taps are rebuilt directly because their positions depend on the rate, even when the size
    // itself stays the same.
    roomSizeTarget = roomSize = 1.0f;
    updateTaps();
    // The result of updateGains for three decays of 0.5: 0.7 × 0.5 in the middle, and 0 for the
    // bands because 2 × 0.5 − 1 is 0.
    midGain = 0.35f;
    lowGain = highGain = 0.0f;
    ambienceA = ambienceB = 0.70625f;
    lowC = {0.9690674f, 0.9690674f};
    lowG = {0.0154663f, 0.0154663f};
    highC = {-0.7265425f, -0.7265425f};
    highG = {0.1367287f, 0.1367287f};
    change.setDeferred(true);
}

void AnimatedReverbTank::updateCoefficients() noexcept {
    for (AnimatedDiffusionStage& stage : stages)
        for (int n = 0; n < AnimatedDiffusionStage::kSections; ++n)
            stage.setCoefficient(n, density * kAnimatedCoefficients[n]);
}

void AnimatedReverbTank::updateTaps() noexcept {
    // A size outside 0..1 would move taps past the modulation headroom.
    const float size = std::isnan(roomSize) ? 0.0f : std::clamp(roomSize, 0.0f, 1.0f);
    // At least 1 % of the full length remains, so no tap reaches zero: at size 0 the 487.1 tap
    // becomes 4 samples at 48 kHz and 3 at 32 kHz.
    const float x = (size * 0.99f + 0.01f) * sampleRate / 48000.0f;
    for (size_t k = 0; k < kStages; ++k)
        for (int n = 0; n < AnimatedDiffusionStage::kSections; ++n)
            stages[k].setTap(n, std::trunc(kAnimatedTaps[k][n] * x));
}

// The band gains add to midGain: above 0.5 a band decay uses up the room left to 0.7, below 0.5 it
// takes midGain away. With decayTime 0.8, midGain is 0.56; decayLow 1 adds 0.14 for a total of
// 0.7, and decayLow 0 subtracts 0.56 for a total of 0.
void AnimatedReverbTank::updateGains() noexcept {
    midGain = 0.7f * decayTime;
    lowGain = 0.7f * (2.0f * decayLow - 1.0f) * (decayLow > 0.5f ? 1.0f - decayTime : decayTime);
    highGain = 0.7f * (2.0f * decayHigh - 1.0f) * (decayHigh > 0.5f ? 1.0f - decayTime : decayTime);
}

// The coefficients are rebuilt here only when request says so; otherwise endBlock does it from
// densityTarget.
void AnimatedReverbTank::setDensity(float g) noexcept {
    if (change.request(density, densityTarget, g))
        updateCoefficients();
}

void AnimatedReverbTank::setRoomSize(float s) noexcept {
    if (change.request(roomSize, roomSizeTarget, s))
        updateTaps();
}

// Sets targets that process glides towards. x = 0 leaves only the section-3 taps, x = 1 only the
// stage outputs.
void AnimatedReverbTank::setAmbience(float x) noexcept {
    ambienceA = animatedBlend(x);
    ambienceB = animatedBlend(1.0f - x);
}

void AnimatedReverbTank::setDecayTime(float x) noexcept {
    decayTime = x;
    updateGains();
}

void AnimatedReverbTank::setDecayLow(float x) noexcept {
    decayLow = x;
    updateGains();
}

void AnimatedReverbTank::setDecayHigh(float x) noexcept {
    decayHigh = x;
    updateGains();
}

void AnimatedReverbTank::setLowCrossover(float x) noexcept {
    const auto c = static_cast<float>(allpassWarp(static_cast<double>(x)));
    lowC = {c, c};
    // Gives the low-pass unit gain at 0 Hz: a steady input counts twice (current plus previous),
    // and 2g / (1 − c) = 1.
    lowG.fill((1.0f - c) * 0.5f);
}

void AnimatedReverbTank::setHighCrossover(float x) noexcept {
    const auto c = static_cast<float>(allpassWarp(static_cast<double>(x)));
    highC = {c, c};
    // The mirror case: current minus previous cancels a steady input, and the gain at the Nyquist
    // frequency is 2g / (1 + c) = 1.
    highG.fill((1.0f + c) * 0.5f);
}

void AnimatedReverbTank::setModulationStages(int pattern) noexcept {
    modPattern = std::clamp(pattern, 0, 8);
}

void AnimatedReverbTank::setModulation(float rate, float depth) noexcept {
    if (!(rate > 0.0f) || std::isnan(depth)) {
        modAmplitudeTarget = 0;
        modSlopePerCycle = 0.0f;
        modIncrementTarget = 0.0f;
        return;
    }
    // Single precision, in the order written: int(sqrt(rate) × depth × 0.5 × sample rate / rate).
    const float amplitude = std::sqrt(rate) * depth * 0.5f * sampleRate / rate;
    // Clamped before the cast, because converting a float outside the int range is undefined. At
    // 48 kHz, 1 Hz and depth 0.01 the amplitude is 240 samples; at 4 Hz it is 120.
    modAmplitudeTarget = std::isfinite(amplitude)
                             ? static_cast<int32_t>(std::clamp(amplitude, -kLargestAmplitude, kLargestAmplitude))
                             : 0;
    // One phase cycle is one leg, up or down, of half a period. For 240 samples at 1 Hz and 48 kHz
    // the slope is 240 / 24000 = 0.01 samples per sample.
    modSlopePerCycle = static_cast<float>(modAmplitudeTarget) * rate / (0.5f * sampleRate);
    modIncrementTarget = rate / (0.5f * sampleRate);
}

// Loads the modulation targets directly. advanceModulation takes a new increment only when the
// phase wraps, so a tank whose increment is still 0 starts moving only after this call.
void AnimatedReverbTank::clear() noexcept {
    for (AnimatedDiffusionStage& stage : stages)
        stage.clear();
    change.clearGain();
    stageOut.fill(0.0f);
    modIncrement = modIncrementTarget;
    modAmplitude = modAmplitudeTarget;
    modAmplitudeSlewed = static_cast<float>(modAmplitude);
    modSlopeHeld = modSlope = modSlopePerCycle;
    smoothA = ambienceA;
    smoothB = ambienceB;
    modOffset = 0.0f;
    modPhase = 0.0f;
}

void AnimatedReverbTank::advanceModulation() noexcept {
    modPhase += modIncrement;
    if (modPhase > 1.0f) {
        modPhase -= 1.0f;
        const float oldIncrement = modIncrement;
        modIncrement = modIncrementTarget;
        // Past half the amplitude the leg ended at the top, otherwise at the bottom. Setting the
        // offset to the exact end value stops rounding errors from adding up over the cycles.
        if (modOffset > static_cast<float>(modAmplitude / 2)) {
            modOffset = static_cast<float>(modAmplitude);
            // The way down covers the same distance at the new speed: half the increment means
            // half the slope over twice as many samples.
            modSlope = -modSlopeHeld * (oldIncrement > 0.0f ? modIncrement / oldIncrement : 1.0f);
        } else {
            // A new amplitude is taken only at offset 0, so a leg never changes its height midway.
            modSlopeHeld = modSlope = modSlopePerCycle;
            modAmplitude = modAmplitudeTarget;
            modOffset = 0.0f;
        }
    }
    // The speed is lowest at both ends and highest in mid-leg, which gives the parabolic curve.
    // The triangle averages 1/4, so the factor 4 makes a full leg travel exactly one amplitude.
    const float tri = modPhase < 0.5f ? modPhase : 1.0f - modPhase;
    modOffset += 4.0f * modSlope * tri;
}

void AnimatedReverbTank::process(float* left, float* right, int frames) noexcept {
    const float ceiling = static_cast<float>(std::max(0, modHeadroom - 1));
    for (int i = 0; i < frames; ++i) {
        smoothA += (ambienceA - smoothA) * smoothing;
        smoothB += (ambienceB - smoothB) * smoothing;
        if (change.isFading())
            change.step();
        const float inL = left[i], inR = right[i];
        // The previous sample's outputs serve both the feedback matrix and the output mix, so the
        // loop contains one extra sample of delay.
        const std::array<float, kStages> s = stageOut;
        const std::array<float, kStages> m{s[0] - s[1], s[2] - s[3], -s[2] - s[3], s[0] + s[1],
                                           s[4] - s[1], s[2] - s[6], s[0] - s[4],  2.0f * s[2]};
        std::array<float, kStages> u{};
        for (size_t k = 0; k < kStages; ++k) {
            const size_t group = k < 4 ? 0 : 1;
            FirstOrder& lo = lowpass[k];
            FirstOrder& hi = highpass[k];
            lo.y1 = lowC[group] * lo.y1 + lowG[group] * (m[k] + lo.x1);
            hi.y1 = highC[group] * hi.y1 + highG[group] * (m[k] - hi.x1);
            lo.x1 = hi.x1 = m[k];
            u[k] = midGain * m[k] + lowGain * lo.y1 + highGain * hi.y1;
        }
        u[0] += inL;
        u[3] += inL;
        u[5] += inL;
        u[6] += inL;
        u[1] += inR;
        u[2] += inR;
        u[4] += inR;
        u[7] += inR;

        advanceModulation();
        const float value1 = std::clamp(modOffset, 0.0f, ceiling);
        const auto target = static_cast<float>(modAmplitude);
        // The inverted value uses an amplitude that moves 0.1 per sample, so a new amplitude
        // causes no jump: 240 to 300 takes 600 samples. A downward step may pass the target by
        // less than 0.1; the next upward step lands on it.
        if (modAmplitudeSlewed < target) {
            modAmplitudeSlewed += 0.1f;
            if (modAmplitudeSlewed > target)
                modAmplitudeSlewed = target;
        } else if (modAmplitudeSlewed > target) {
            modAmplitudeSlewed -= 0.1f;
        }
        const float value2 = std::clamp(modAmplitudeSlewed - value1, 0.0f, ceiling);
        lastValue1 = value1;
        lastValue2 = value2;
        const std::array<float, 3> values{0.0f, value1, value2};

        const float gain = change.isFading() ? change.gain() : 1.0f;
        const uint8_t* pattern = kModulationPatterns[modPattern];
        std::array<float, kStages> out{};
        std::array<float, kStages> t{};
        for (size_t k = 0; k < kStages; ++k) {
            out[k] = stages[k].process(u[k], values[pattern[k]], gain);
            // Must follow the stage's process call to hold this sample's section-3 output.
            t[k] = stages[k].getSectionOut(2);
        }
        left[i] = 0.71f * (smoothA * (t[0] + t[3] + t[5] + t[6]) + smoothB * (s[0] + s[3] + s[5] + s[6]));
        right[i] = 0.71f * (smoothA * (t[1] + t[2] + t[4] + t[7]) + smoothB * (s[1] + s[2] + s[4] + s[7]));
        stageOut = out;
    }
    endBlock();
}

void AnimatedReverbTank::endBlock() noexcept {
    // Both values are applied together, whichever of them changed, so one fade serves both.
    if (change.endBlock()) {
        density = densityTarget;
        updateCoefficients();
        roomSize = roomSizeTarget;
        updateTaps();
    }
    for (size_t k = 0; k < kStages; ++k) {
        // A decaying filter memory would otherwise sink into denormal numbers, which many
        // processors handle slowly.
        if (std::fabs(lowpass[k].y1) < kAnimatedDenormalFloor)
            lowpass[k].y1 = 0.0f;
        if (std::fabs(highpass[k].y1) < kAnimatedDenormalFloor)
            highpass[k].y1 = 0.0f;
    }
    // The glide only approaches its target, so the last tiny difference is closed here.
    if (std::fabs(ambienceA - smoothA) < 1e-6f)
        smoothA = ambienceA;
    if (std::fabs(ambienceB - smoothB) < 1e-6f)
        smoothB = ambienceB;
}

} // namespace Vantor::Q6Z
