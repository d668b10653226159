/*
 * Solves the four-stage feedback loop in closed form: the stage states, weighted by their betas,
 * predict the ladder's output, which gives the loop input before any stage runs. The stages then
 * run in series and update those states for the next sample.
 */
#include "dsp/core/va_filters/GarrowVAMoogFilter.h"

namespace Garrow {

bool VAMoogFilter::updateCoefficients() noexcept {
    g = vaPrewarp(cutoff, halfSamplePeriod);
    G = g / (1.0 + g);
    alpha0 = 1.0 / (1.0 + K * G * G * G * G);
    g0Ratio = 1.0 / (1.0 + g);
    g1Ratio = G / (1.0 + g);
    g2Ratio = G * G / (1.0 + g);
    g3Ratio = G * G * G / (1.0 + g);
    distributeStageCoefficients();
    return true;
}

void VAMoogFilter::distributeStageCoefficients() noexcept {
    // The first stage's state still passes through three more stages, hence the G^3 term: g = 1
    // gives betas of 0.0625, 0.125, 0.25 and 0.5.
    const double betas[4] = {g3Ratio, g2Ratio, g1Ratio, g0Ratio};
    for (int i = 0; i < 8; ++i) {
        stages[i].setAlpha(G);
        stages[i].setBeta(betas[i % 4]);
    }
}

void VAMoogFilter::setCoefficients(const Coefficients& c) noexcept {
    K = c.K;
    G = c.G;
    alpha0 = c.alpha0;
    gainCompensation = c.gainCompensation;
    g = c.g;
    g3Ratio = c.g3Ratio;
    g2Ratio = c.g2Ratio;
    g1Ratio = c.g1Ratio;
    g0Ratio = c.g0Ratio;
    distributeStageCoefficients();
}

const VAFilterOutputs* VAMoogFilter::processSample(double in) noexcept {
    double sigma = 0.0;
    for (int i = 0; i < 4; ++i) sigma += stages[i].feedbackOutput();
    const double u = alpha0 * ((1.0 + gainCompensation * K) * in - K * sigma);

    double x = u;
    for (int i = 0; i < 4; ++i) {
        x = stages[i].processSample(x)->filter[LPF1];
        // Relies on LPF1 to LPF4 being consecutive slots, as ANM_LPF1 to ANM_LPF4 are below.
        outputs.filter[LPF1 + i] = x;
    }
    if (matchAnalog) {
        x = u;
        for (int i = 0; i < 4; ++i) {
            x = stages[4 + i].processSample(x)->filter[ANM_LPF1];
            outputs.filter[ANM_LPF1 + i] = x;
        }
    }
    return &outputs;
}

} // namespace Garrow
