/*
 * Runs a four-stage ladder filter whose feedback is solved within the same sample. Call init
 * first, then setParameters, which loads the stage coefficients, then tick for each sample. Two
 * banks of four stages share coefficients and the input u: stages 0 to 3 give the plain low-pass
 * output, stages 4 to 7 the matched one.
 */
#include "dsp/core/helpers/DiodeLadder.h"

#include <cmath>

namespace Vantor::Q6Z {

void DiodeLadder::init(float rate) noexcept {
    outputs = {};
    for (OnePoleVa& stage : stages)
        stage.init(rate);
    sampleRate = rate;
    halfPeriod = 1.0f / (2.0f * rate);
    // A cutoff no ordinary frequency equals, so the next setParameters call recomputes even if its
    // values match the ones from before init.
    cutoff = -1.0f;
    SG4 = 1.0f;
    p = 0.0f;
    for (size_t i = 0; i < sets.size(); ++i)
        sets[i].a0 = i == 0 ? 1.0f : 0.5f;
}

void DiodeLadder::setParameters(float hz, float newResonance) noexcept {
    // A resonance of 1 gives K = 0, no global feedback; 2 gives K = 17.
    const float newK = 17.0f * (newResonance - 1.0f);
    if (hz == cutoff && newK == K)
        return;
    cutoff = hz;
    K = newK;
    updateCoefficients();
}

void DiodeLadder::updateCoefficients() noexcept {
    const float g = tptWarp(cutoff, sampleRate);
    const float half = 0.5f * g;
    // Computed from the last stage back to the first, because each gain contains the gain of the
    // stage after it.
    const float G4 = half / (1.0f + g);
    const float G3 = half / (1.0f + g - half * G4);
    const float G2 = half / (1.0f + g - half * G3);
    const float G1 = g / (1.0f + g - g * G2);
    product = G1 * G2 * G3 * G4;
    // Closes the global feedback loop without a delay: dividing by one plus K times the loop gain
    // solves for the ladder input directly. With K = 0 it is 1.
    Gamma = 1.0f / (1.0f + K * product);
    SG1 = G4 * G3 * G2;
    SG2 = G4 * G3;
    SG3 = G4;
    SG4 = 1.0f;
    const float G = g / (1.0f + g);
    const float betas[4] = {1.0f / (1.0f + g - g * G2), 1.0f / (1.0f + g - half * G3), 1.0f / (1.0f + g - half * G4),
                            1.0f / (1.0f + g)};
    const float gammas[4] = {1.0f + G1 * G2, 1.0f + G2 * G3, 1.0f + G3 * G4, 1.0f};
    const float deltas[4] = {g, half, half, 0.0f};
    const float epsilons[4] = {G2, G3, G4, 0.0f};
    for (size_t i = 0; i < 4; ++i) {
        StageCoefficients& set = sets[i];
        set.alpha = G;
        set.beta = betas[i];
        set.gamma = gammas[i];
        set.delta = deltas[i];
        set.epsilon = epsilons[i];
        // Stages i and i + 4 get the same set; this is also where the a0 values chosen in init
        // reach the stages.
        for (OnePoleVa* stage : {&stages[i], &stages[i + 4]}) {
            stage->a0 = set.a0;
            stage->G = set.alpha;
            stage->beta = set.beta;
            stage->gamma = set.gamma;
            stage->delta = set.delta;
            stage->epsilon = set.epsilon;
        }
    }
    const double w = 6.283185307179586 * static_cast<double>(cutoff) / static_cast<double>(sampleRate);
    // Falls as the cutoff rises: about 1.005 near w = 0, and about 0.397 at w = 1.113067.
    compensation = static_cast<float>(1.2164154 / (std::pow(w / 1.113067, 0.8783896) + 1.0) - 0.2110344);
}

void DiodeLadder::tick(float x) noexcept {
    // Feedback outputs from the top down, each from the states before this sample.
    stages[3].feedback = 0.0f;
    const float F4 = stages[3].feedbackOutput();
    stages[2].feedback = F4;
    const float F3 = stages[2].feedbackOutput();
    stages[1].feedback = F3;
    const float F2 = stages[1].feedbackOutput();
    stages[0].feedback = F2;
    const float F1 = stages[0].feedbackOutput();
    // The second bank takes its feedback from the first bank's outputs, not from its own states.
    stages[4].feedback = F2;
    stages[5].feedback = F3;
    stages[6].feedback = F4;
    stages[7].feedback = 0.0f;

    const float sigma = SG1 * F1 + SG2 * F2 + SG3 * F3 + SG4 * F4;
    // sigma is the feedback held in the stage states, weighted by the gains of the stages that
    // follow. With K = 0 the input passes through unchanged.
    const float u = ((1.0f + p * K) * x - K * sigma) * Gamma;

    float ladder = u;
    for (size_t i = 0; i < 4; ++i)
        ladder = stages[i].tick(ladder)[FilterOutputs::kLowPass1];
    outputs[FilterOutputs::kLowPass4] = ladder;

    float matched = u;
    for (size_t i = 4; i < 8; ++i)
        matched = stages[i].tick(matched)[FilterOutputs::kMatchedLowPass1];
    // The compensation scales the matched output alone; the plain output is stored as the ladder
    // gives it.
    outputs[FilterOutputs::kMatchedLowPass4] = matched * compensation;
}

} // namespace Vantor::Q6Z
