/*
 * Turns three random draws per sample into hiss, sparse clicks and irregular bursts, then mixes a
 * low-passed copy with a resonant copy tuned to the note. update sets source levels, event density
 * and filter targets; render refreshes the shared stage and feedback terms on one sample in eight
 * and runs both channels through them. init must come first, since update derives its cutoff and
 * longest burst gap from rate.
 */
#include "dsp/instruments/modernanalog/models/TunedNoiseModel.h"

#include "dsp/core/base/Q6Random.h"
#include "dsp/instruments/modernanalog/models/OscModelHelpers.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::ModernAnalog {

// Four trapezoidal one-pole stages in series, with the last stage's previous output fed back to
// the input. At a steady input the stages settle to the same level, so the difference of the
// fourth and second cancels it and the result is band-like.
float TunedNoiseModel::Resonator::process(float in, float a, float k) noexcept {
    float x = in - k * state[3];
    for (int i = 0; i < 4; ++i) {
        const float y = (x + previousInput[i] - 2.0f * state[i]) * a + state[i];
        previousInput[i] = x;
        state[i] = y;
        x = y;
    }
    return state[3] - state[1];
}

void TunedNoiseModel::init(float rate_) noexcept {
    rate = rate_;
    countdown = 1;
    // Scaling by the rate keeps the burst time steady: 1.98 at 48 kHz allows at most one extra
    // sample, 3.96 at 96 kHz at most three.
    burstScale = rate / 48000.0f * 6.0f * 0.33f;
    coefficientSmoothing = modelCoefficient(10.0f, rate);
    left = Resonator{};
    right = Resonator{};
    lowPass[0] = lowPass[1] = 0.0f;
}

void TunedNoiseModel::update(bool reset, const float* p) noexcept {
    const float h = p[0] > 0.9f ? 1.5f - 5.0f * (p[0] - 0.9f) : 1.5f;
    noiseLow = 0.3f * p[1];
    noiseResonant = 0.5f * h * p[1];
    const float l = 1.25f - 0.5f * p[5];
    burstLow = 60.0f * p[3] * l;
    burstResonant = l * 0.11f * h * 60.0f * p[3];
    const float d = 0.14f * p[2];
    const float m = d * (1.5f - p[4]);
    threshold = (0.52f * p[4] * p[4] + 0.075f) * 0.04f;
    // render multiplies this by a u below threshold, so dividing by threshold caps a click at 40·m
    // however dense the clicks are. The 0.075 term keeps threshold at 0.003 or more, so the
    // divisor stays above zero.
    clickLow = m * 40.0f / threshold;
    clickResonant = m > 0.0f ? 1.6f * h : 0.0f;
    if (p[0] < 0.8f) {
        resonance = 0.8f;
    } else {
        const float u = 1.0f - 5.0f * (p[0] - 0.8f);
        resonance = 0.8f + 0.2f * (1.0f - u * u * u);
    }
    // The cutoff stays at 16 kHz up to p[0] = 0.25, then falls exponentially to 1 kHz at 1.
    const float y = p[0] < 0.25f ? 1.0f : 1.0f - (p[0] - 0.25f) / 0.75f;
    lowPassTarget = modelCoefficient(1000.0f * std::pow(16.0f, y), rate);
    if (reset) {
        // A reset takes the new coefficient at once and starts the low-pass from silence.
        lowPassCoefficient = lowPassTarget;
        lowPass[0] = lowPass[1] = 0.0f;
    }
    // q reaches 1 at about p[0] = 0.91, from where only the resonant path is heard.
    const float q = std::min(1.0f, 1.1f * p[0]);
    lowLevel = (1.0f - q) * (1.0f - q);
    resonantLevel = 2.5f * q;
    const float inv = 1.0f - p[5];
    // The longest gap between bursts shrinks from about 0.83 s at p[5] = 0 to 0.05 s at 1.
    maxInterval = rate * std::exp(-4.69f * (0.4f + 0.6f * (1.0f - inv * inv)) + 1.69f);
    if (reset) {
        burstLength = 0;
        burstValue = 0.0f;
    }
}

namespace {

constexpr float kHighestStableTerm = 0.4f;

} // namespace

float TunedNoiseModel::render(float f, float& extraLeft, float& extraRight) noexcept {
    if (--countdown <= 0) {
        countdown = 8;
        const float x1 = std::min(1.0f, 2.0f * f / rate);
        // The stage gain follows the clamped term too: from a quarter of the rate on, a gain near 1
        // with the resonance feedback makes the four stages run away to infinity. At full
        // resonance (the first parameter near its top) they already do above 0.43, so the term
        // stops at 0.4 (a fifth of the rate): notes that high fill their filter with NaN no more.
        const float x2 = std::min(kHighestStableTerm, x1);
        // This is sin(π·x2/2), so the 0.4 limit holds the stage gain at about 0.588.
        stage = sine1024(x2 * 0.25f);
        const float c = (x2 - 0.366f) * (x2 - 0.366f);
        feedback = ((20.0f * c + 7.0f) * c + 2.5f) * resonance * 1.0494f * (1.0f - x2);
    }
    const float r1 = fastRandomBipolar();
    const float r2 = fastRandomBipolar();
    const float b = 2.0f * fastRandomBipolar();
    const float u = (b + 2.0f) * 0.25f;
    const float pan = (1.0f + r1) * 0.5f;
    // The draw that sets the burst timing also picks clicks: values of u under threshold give one,
    // larger as u nears it.
    const float g = u < threshold ? clickLow * u : 0.0f;
    float burst = 0.0f;
    if (burstCountdown-- <= 0) {
        const float w = u * u;
        // The fourth power favours short gaps, and the cube ties loudness to them: u = 0.5 waits
        // 1/16 of maxInterval at level 0.125, while u near 1 waits longest and is loudest.
        burstCountdown = static_cast<int>(maxInterval * w * w);
        burstValue = u * u * u;
        burstLength = static_cast<int>(w * w * burstScale);
        burst = burstValue;
    } else if (burstLength > 0) {
        --burstLength;
        burst = burstValue;
    }
    const float inLeft = r1 * noiseLow + pan * g + burst * burstLow;
    // Multiplying by b gives the right channel's bursts a random sign and size, unlike the left's.
    const float inRight = noiseLow * r2 + b * (burst * burstLow) + (1.0f - pan) * g;
    lowPassCoefficient += (lowPassTarget - lowPassCoefficient) * coefficientSmoothing;
    lowPass[0] += (inLeft - lowPass[0]) * lowPassCoefficient;
    lowPass[1] += (inRight - lowPass[1]) * lowPassCoefficient;
    const float gr = clickResonant * g;
    const float orr = burstResonant * burst;
    const float resLeft = left.process(pan * gr + orr + noiseResonant * r1, stage, feedback);
    const float resRight = right.process(orr * b + (1.0f - pan) * gr + noiseResonant * r2, stage, feedback);
    extraLeft = resonantLevel * resLeft + lowLevel * lowPass[0];
    extraRight = resonantLevel * resRight + lowLevel * lowPass[1];
    return 0.58f * extraLeft;
}

} // namespace Vantor::Q6Z::ModernAnalog
