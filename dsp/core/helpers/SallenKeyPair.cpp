/*
 * Filters each sample through two separate three-stage paths, stages 0 to 2 for the low-pass and 3
 * to 5 for the high-pass, which share G, K and alpha0. Each path solves its feedback loop
 * algebraically from the stored stage states, so no extra sample of delay enters the loop. After
 * init, setParameters must run before tick, because init leaves the old coefficients in place.
 */
#include "dsp/core/helpers/SallenKeyPair.h"

#include <cmath>

namespace Vantor::Q6Z {

void SallenKeyPair::init(float rate) noexcept {
    outputs = {};
    for (Stage& stage : stages)
        stage.init(rate);
    sampleRate = rate;
    halfPeriod = 1.0f / (2.0f * rate);
    cutoff = -1.0f;
}

void SallenKeyPair::setStates(float v) noexcept {
    for (Stage& stage : stages)
        stage.setState(v);
}

void SallenKeyPair::setParameters(float fraction, float newResonance) noexcept {
    const float newK = newResonance * 1.283f + 0.707f;
    if (fraction == cutoff && newK == K)
        return;
    cutoff = fraction;
    K = newK;
    updateCoefficients();
}

void SallenKeyPair::updateCoefficients() noexcept {
    g = tptWarp(cutoff, 1.0f); // the cutoff is already a fraction of the rate
    G = g / (1.0f + g);
    for (Stage& stage : stages)
        stage.G = G;
    // G (1 - G) is at most 0.25, so the denominator stays positive for K below 4; resonance 1
    // gives K = 1.99 and a minimum of about 0.5.
    alpha0 = 1.0f / (K * G * G - K * G + 1.0f);
    stages[1].beta = (1.0f - G) * K / (1.0f + g);
    stages[2].beta = -1.0f / (1.0f + g);
    stages[4].beta = -G / (1.0f + g);
    stages[5].beta = 1.0f / (1.0f + g);
}

float SallenKeyPair::tick(float x) noexcept {
    Stage &s1 = stages[0], &s2 = stages[1], &s3 = stages[2], &s4 = stages[3], &s5 = stages[4], &s6 = stages[5];
    s1.tick(x);
    const float low1 = s1.outputs[FilterOutputs::kLowPass1];
    const float y1 = low1 + G * (x - low1);
    // The feedback terms need the states from the previous sample, so u must be computed before
    // stages 1 and 2 tick.
    const float u = alpha0 * (y1 + s2.beta * s2.state + s3.beta * s3.state);
    s2.tick(u);
    const float low2 = s2.outputs[FilterOutputs::kLowPass1];
    const float y2 = low2 + G * (u - low2);
    const float L = K * low2;
    s3.tick(L);
    s4.tick(x);
    const float high4 = s4.outputs[FilterOutputs::kHighPass1];
    // The same order holds here: H uses the old states of stages 4 and 5, which tick afterwards.
    const float H = alpha0 * K * (high4 + s5.beta * s5.state + s6.beta * s6.state);
    s5.tick(H);
    s6.tick(s5.outputs[FilterOutputs::kHighPass1]);
    // Dividing by K takes the loop gain out of the outputs. A resonance below about -0.55 makes K
    // negative; the slots then keep the unnormalised values and the return value is 0.
    if (K > 0.0f) {
        outputs[FilterOutputs::kLowPass2] = low2;
        outputs[FilterOutputs::kMatchedLowPass2] = y2;
        outputs[FilterOutputs::kHighPass2] = H / K;
        return H / K;
    }
    outputs[FilterOutputs::kLowPass2] = L;
    outputs[FilterOutputs::kMatchedLowPass2] = K * y2;
    outputs[FilterOutputs::kHighPass2] = H;
    return 0.0f;
}

} // namespace Vantor::Q6Z
