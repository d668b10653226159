/*
 * Runs a low-pass and a high-pass loop side by side on the same input, both with the same K, G and
 * alpha0. Each loop sums the feedback held in its stage states, solves its inner input without a
 * delay, then runs its stages to update those states. The stages get alpha and beta from here and
 * never use their own cutoff.
 */
#include "dsp/core/va_filters/GarrowVAKorg35Filter.h"

#include <initializer_list>

namespace Garrow {

bool VAKorg35Filter::reset(double rate) noexcept {
    sampleRate = rate;
    halfSamplePeriod = 1.0 / (2.0 * rate);
    // Lists pointers because a braced list of the filters themselves would hold copies, and the
    // reset would miss the members.
    for (VA1Filter* stage : {&lowpass1, &lowpass2, &feedbackHighpass, &highpass1, &highpass2, &feedbackLowpass})
        stage->reset(rate);
    outputs.clear();
    return true;
}

bool VAKorg35Filter::updateCoefficients() noexcept {
    g = vaPrewarp(cutoff, halfSamplePeriod);
    G = g / (1.0 + g);
    // G x (1 - G) is at most 0.25, so the divisor stays positive for K from 0 up to below 4; K = 2
    // with G = 0.5 gives alpha0 = 2.
    alpha0 = 1.0 / (1.0 - K * G + K * G * G);
    deriveStageCoefficients();
    return true;
}

void VAKorg35Filter::deriveStageCoefficients() noexcept {
    for (VA1Filter* stage : {&lowpass1, &lowpass2, &feedbackHighpass, &highpass1, &highpass2, &feedbackLowpass})
        stage->setAlpha(G);
    lowpass2.setBeta((1.0 - G) * K / (1.0 + g));
    feedbackHighpass.setBeta(-1.0 / (1.0 + g));
    highpass2.setBeta(-G / (1.0 + g));
    feedbackLowpass.setBeta(1.0 / (1.0 + g));
}

void VAKorg35Filter::setCoefficients(const Coefficients& c) noexcept {
    K = c.K;
    G = c.G;
    alpha0 = c.alpha0;
    g = c.g;
    deriveStageCoefficients();
}

void VAKorg35Filter::setParameters(const VAFilterSettings& settings) noexcept {
    const double mapped = mapQ(settings.q);
    if (vaValueDiffers(cutoff, settings.cutoff) || vaValueDiffers(K, mapped) || vaRateMoved(computedRate, sampleRate)) {
        cutoff = settings.cutoff;
        K = mapped;
        updateCoefficients();
        computedRate = sampleRate;
    }
}

const VAFilterOutputs* VAKorg35Filter::processSample(double in) noexcept {
    // Low-pass path; feedback outputs are read from the states before this sample's run.
    const double lowpassFeedback = lowpass2.feedbackOutput() + feedbackHighpass.feedbackOutput();
    const double a = lowpass1.processSample(in)->filter[ANM_LPF1];
    const double u = alpha0 * (lowpassFeedback + a);
    const VAFilterOutputs* b = lowpass2.processSample(u);
    const double y = K * b->filter[LPF1];
    outputs.filter[LPF2] = y;
    outputs.filter[ANM_LPF2] = K * b->filter[ANM_LPF1];
    // Takes y still multiplied by K, as the betas assume; the result is ignored because the run
    // only moves the state read on the next sample.
    feedbackHighpass.processSample(y);

    // High-pass path.
    const double highpassFeedback = feedbackLowpass.feedbackOutput() + highpass2.feedbackOutput();
    const double d = highpass1.processSample(in)->filter[HPF1];
    const double w = alpha0 * K * (highpassFeedback + d);
    outputs.filter[HPF2] = w;
    const double h2 = highpass2.processSample(w)->filter[HPF1];
    feedbackLowpass.processSample(h2);

    // Done last so that the loops above see the undivided values.
    if (K > 0.0) {
        const double inverse = 1.0 / K;
        outputs.filter[LPF2] *= inverse;
        outputs.filter[ANM_LPF2] *= inverse;
        outputs.filter[HPF2] *= inverse;
    }
    return &outputs;
}

} // namespace Garrow
