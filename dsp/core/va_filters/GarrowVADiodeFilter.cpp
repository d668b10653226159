/*
 * Runs a four-stage ladder whose neighbouring stages load each other, so the coefficients are
 * solved for the ladder as a whole and handed to the stages as rows. Each sample first gathers
 * feedback from the last stage back to the first, then solves the loop input, then runs the stages
 * forward. Both chains share the rows and the feedback taken from the first chain's states.
 */
#include "dsp/core/va_filters/GarrowVADiodeFilter.h"

namespace Garrow {

bool VADiodeSubFilter::reset(double rate) noexcept {
    sampleRate = rate;
    halfSamplePeriod = 1.0 / (2.0 * rate);
    s = 0.0;
    feedbackInput = 0.0;
    outputs.clear();
    return true;
}

bool VADiodeSubFilter::updateCoefficients() noexcept {
    const double g = vaPrewarp(cutoff, halfSamplePeriod);
    alpha = g / (1.0 + g);
    return true;
}

void VADiodeSubFilter::setParameters(const VAFilterSettings& settings) noexcept {
    if (vaValueDiffers(cutoff, settings.cutoff) || vaRateMoved(computedRate, sampleRate)) {
        cutoff = settings.cutoff;
        updateCoefficients();
        computedRate = sampleRate;
    }
}

void VADiodeSubFilter::setRow(const Row& row) noexcept {
    a0 = row.a0;
    alpha = row.alpha;
    beta = row.beta;
    gamma = row.gamma;
    delta = row.delta;
    epsilon = row.epsilon;
}

const VAFilterOutputs* VADiodeSubFilter::processSample(double in) noexcept {
    // The last term is this stage's own feedbackFrom value times epsilon, built from s before the
    // update below, so the feedback input must be set first.
    const double t = in * gamma + feedbackInput + (feedbackInput * delta + s) * beta * epsilon;
    const double v = alpha * (a0 * t - s);
    const double lp = s + v;
    s = lp + v;
    outputs.filter[LPF1] = lp;
    outputs.filter[HPF1] = t - lp;
    outputs.filter[ANM_LPF1] = lp + alpha * (t - lp);
    return &outputs;
}

VADiodeFilter::VADiodeFilter() noexcept
    : VALadder(1.0),
      rows{{1.0, 1.0, 1.0, 1.0, 0.0, 0.0},
           {0.5, 1.0, 1.0, 1.0, 0.0, 0.0},
           {0.5, 1.0, 1.0, 1.0, 0.0, 0.0},
           {0.5, 1.0, 1.0, 1.0, 0.0, 0.0}} {
    // The base class has already built the stages with a0 = 1, so they need this copy to get the
    // 0.5 of rows 1 to 3.
    copyRowsToStages();
}

void VADiodeFilter::copyRowsToStages() noexcept {
    for (int i = 0; i < 8; ++i) stages[i].setRow(rows[i % 4]);
}

bool VADiodeFilter::updateCoefficients() noexcept {
    const double g = vaPrewarp(cutoff, halfSamplePeriod);
    const double h = g / 2.0;
    const double d = 1.0 + g;
    // Solved from the last stage back, as each divisor needs the gain after it: g = 1 gives h =
    // 0.5, d = 2, G4 = 0.25, G3 = 0.2667, G2 = 0.2679 and G1 = 0.5774.
    const double G4 = h / d;
    const double dA = d - h * G4;
    const double G3 = h / dA;
    const double dB = d - h * G3;
    const double G2 = h / dB;
    const double dC = d - g * G2;
    const double G1 = g / dC;

    gamma = G1 * G2 * G3 * G4;
    // With those gains gamma is about 0.0103, so K = 17 gives an alpha0 of about 0.851.
    alpha0 = 1.0 / (1.0 + K * gamma);
    g234 = G2 * G3 * G4;
    g34 = G3 * G4;
    g4 = G4;
    matchedGain = 1.2164154 / (1.0 + std::pow(6.283185307179586 * cutoff / sampleRate / 1.113067, 0.8783896)) -
                  0.2110344;

    // The input gains a0 and the zeros of row 4 are fixed at construction.
    const double alpha = g / d;
    rows[0] = {rows[0].a0, alpha, 1.0 / dC, 1.0 + G1 * G2, g, G2};
    rows[1] = {rows[1].a0, alpha, 1.0 / dB, 1.0 + G2 * G3, h, G3};
    rows[2] = {rows[2].a0, alpha, 1.0 / dA, 1.0 + G3 * G4, h, G4};
    rows[3] = {rows[3].a0, alpha, 1.0 / d, 1.0, rows[3].delta, rows[3].epsilon};
    copyRowsToStages();
    return true;
}

VADiodeFilter::Coefficients VADiodeFilter::getCoefficients() const noexcept {
    return {alpha0, gamma, g234, g34, g4, fourthWeight, {rows[0], rows[1], rows[2], rows[3]},
            gainCompensation, matchedGain, K};
}

// The cutoff, computed rate and stage states stay, so a later setParameters still compares against
// this filter's own cutoff and may recompute over these values.
void VADiodeFilter::setCoefficients(const Coefficients& c) noexcept {
    alpha0 = c.alpha0;
    gamma = c.gamma;
    g234 = c.g234;
    g34 = c.g34;
    g4 = c.g4;
    fourthWeight = c.fourthWeight;
    for (int i = 0; i < 4; ++i) rows[i] = c.rows[i];
    gainCompensation = c.gainCompensation;
    matchedGain = c.matchedGain;
    K = c.K;
    copyRowsToStages();
}

const VAFilterOutputs* VADiodeFilter::processSample(double in) noexcept {
    stages[3].setFeedbackInput(0.0);
    stages[7].setFeedbackInput(0.0);
    // Goes from stage 3 down before any stage runs: each feedbackFrom needs the next stage's
    // result and the states left by the previous sample.
    const double fb3 = stages[3].getBeta() * stages[3].getState();
    stages[2].setFeedbackInput(fb3);
    stages[6].setFeedbackInput(fb3);
    const double fb2 = stages[2].feedbackFrom(fb3);
    stages[1].setFeedbackInput(fb2);
    stages[5].setFeedbackInput(fb2);
    const double fb1 = stages[1].feedbackFrom(fb2);
    stages[0].setFeedbackInput(fb1);
    stages[4].setFeedbackInput(fb1);
    const double fb0 = stages[0].feedbackFrom(fb1) * g234;

    const double sigma = fb0 + fb1 * g34 + fb2 * g4 + fb3 * fourthWeight;
    const double u = alpha0 * ((1.0 + gainCompensation * K) * in - K * sigma);

    double x = u;
    for (int i = 0; i < 4; ++i) x = stages[i].processSample(x)->filter[LPF1];
    outputs.filter[LPF4] = x;
    // While this is off, ANM_LPF4 keeps its last value.
    if (matchAnalog) {
        x = u;
        for (int i = 4; i < 8; ++i) x = stages[i].processSample(x)->filter[ANM_LPF1];
        outputs.filter[ANM_LPF4] = matchedGain * x;
    }
    return &outputs;
}

} // namespace Garrow
