#include "dsp/effects/reverbs/PlateTank.h"

#include <algorithm>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

namespace {

// Published lengths at 29,761 Hz, in PlateTank::LineId order.
constexpr float kPublishedLengths[PlateTank::kNumLines] = {142,  107,  379, 277,  672,  1800,
                                                           4453, 3720, 908, 2656, 4217, 3163};

struct PublishedTap {
    PlateTank::LineId line;
    float length;
    float sign;
};

// Left output taps first, then the right ones.
constexpr PublishedTap kPublishedTaps[PlateTank::kNumTaps] = {
    {PlateTank::kRightDelayA, 266, 1},    {PlateTank::kRightDelayA, 2974, 1}, {PlateTank::kRightAllpassB, 1913, -1},
    {PlateTank::kRightDelayB, 1996, 1},   {PlateTank::kLeftDelayA, 1990, -1}, {PlateTank::kLeftAllpassB, 187, -1},
    {PlateTank::kLeftDelayB, 1066, -1},   {PlateTank::kLeftDelayA, 353, 1},   {PlateTank::kLeftDelayA, 3627, 1},
    {PlateTank::kLeftAllpassB, 1228, -1}, {PlateTank::kLeftDelayB, 2673, 1},  {PlateTank::kRightDelayA, 2111, -1},
    {PlateTank::kRightAllpassB, 335, -1}, {PlateTank::kRightDelayB, 121, -1},
};

// The one-pole coefficient of a corner at `hz`, the corner at most 0.49 of the rate: past about
// 0.75 of it the coefficient passes 2 and the one-pole rings up (a 20 kHz cut at 22.05 kHz ran
// the tank up to NaN).
float cornerCoefficient(float hz, float rate) noexcept {
    return onePoleCoefficient(std::min(hz / rate, 0.49f));
}

int32_t scaled(float published, float rate) noexcept {
    return static_cast<int32_t>(published * rate / PlateTank::kPublishedRate);
}

} // namespace

void PlateTank::sizeLine(Line& line, int32_t size) {
    // At least two samples, so that a modulated allpass always has a delay of one or more.
    size = std::max(size, 2);
    zeroBuffer(line.samples, static_cast<size_t>(size));
    line.size = size;
    if (line.write >= size)
        line.write = 0;
}

void PlateTank::prepare(float rate) {
    sampleRate = rate > 0.0f ? rate : 44100.0f;
    sizeLine(preDelay, static_cast<int32_t>(0.25f * sampleRate));
    for (int id = 0; id < kNumLines; ++id)
        sizeLine(lines[static_cast<size_t>(id)], scaled(kPublishedLengths[id], sampleRate));
    for (int k = 0; k < kNumTaps; ++k) {
        const PublishedTap& p = kPublishedTaps[k];
        // A tap never reaches past its line (it cannot at any real rate).
        const int32_t offset = std::min(scaled(p.length, sampleRate), lines[p.line].size - 1);
        taps[static_cast<size_t>(k)] = Tap{p.line, offset, p.sign};
    }
    bandHigh = bandLow = 0.0f;
    leftDamping.lowState = leftDamping.highState = 0.0f;
    rightDamping.lowState = rightDamping.highState = 0.0f;
    delay = std::clamp(delay, 1, preDelay.size);
}

void PlateTank::setPreDelay(float x) noexcept {
    const auto n = static_cast<float>(std::max(preDelay.size, 1));
    delay = std::clamp(static_cast<int32_t>((n - 1.0f) * x + 1.0f), 1, std::max(preDelay.size, 1));
}

void PlateTank::setPreLowCut(float hz) noexcept {
    preLowCut = cornerCoefficient(hz, sampleRate);
}

void PlateTank::setPreHighCut(float hz) noexcept {
    preHighCut = cornerCoefficient(hz, sampleRate);
}

void PlateTank::setDiffusion(float x) noexcept {
    const float d = x - 0.5f;
    diffusions = {0.76f + 0.2f * d, 0.666f + 0.2f * d, 0.707f + 0.1f * d, 0.571f + 0.1f * d};
}

void PlateTank::setDampingLowCut(float hz) noexcept {
    leftDamping.lowCut = rightDamping.lowCut = cornerCoefficient(hz, sampleRate);
}

void PlateTank::setDampingHighCut(float hz) noexcept {
    leftDamping.highCut = rightDamping.highCut = cornerCoefficient(hz, sampleRate);
}

void PlateTank::setModulationSpeed(float hz) noexcept {
    static constexpr float kRatios[4] = {1.0f, 1.13f, 1.11f, 1.17f};
    for (size_t j = 0; j < 4; ++j)
        lfos[j].increment = 0.5f * hz / sampleRate * kRatios[j];
}

void PlateTank::setModulationAmount(float x) noexcept {
    amountTarget = 0.5f * x;
    pending = true;
}

void PlateTank::setMix(float x) noexcept {
    mixTarget = x;
    pending = true;
}

void PlateTank::settleRamps() noexcept {
    pending = false;
    mix = mixTarget;
    amount = amountTarget;
}

float PlateTank::tapSum(int first) const noexcept {
    float sum = 0.0f;
    for (int k = first; k < first + kNumTaps / 2; ++k) {
        const Tap& t = taps[static_cast<size_t>(k)];
        const Line& line = lines[t.line];
        int32_t index = line.write - t.offset;
        if (index < 0)
            index += line.size;
        sum += t.sign * line.samples[static_cast<size_t>(index)];
    }
    return sum;
}

} // namespace Vantor::Q6Z
