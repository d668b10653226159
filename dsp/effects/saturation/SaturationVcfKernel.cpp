/*
 * Sets up one channel's filter: the constructor loads the initial record, the setters store
 * cut-off and feedback, and the rest derives what the sample steps read. After prepare,
 * applySettings must come before setupDistortion or updateCoefficients, or the output gains are
 * set to silence. process recomputes the coefficients every sample, while processFast relies on
 * those updateCoefficients stored.
 */
#include "dsp/effects/saturation/SaturationVcfKernel.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/helpers/FilterStateRecords.h"

namespace Vantor::Q6Z {

SaturationVcfKernel::SaturationVcfKernel() noexcept {
    // The record's words from 12 on, in its order (word 34, the glide flag, is left as it is and
    // word 40, a second copy of the initial cut-off, has no field of its own here).
    SaturationFilterState r;
    SaturationFilterState::init(r);
    appliedMode = r.int32At(12);
    mode = static_cast<int32_t>(r.floatAt(13));
    appliedDistortion = r.int32At(14);
    distortion = static_cast<int32_t>(r.floatAt(15));
    float* const head[] = {&cutoff,    &amount,    &sampleRate,  &invRate,     &feedback,    &resonance,
                           &baseGain,  &inputGain, &filterMix,   &shaperGain,  &biasTargetA, &biasTargetB,
                           &outMix[0], &outMix[1], &rectifyGain, &inputOffset, &biasA,       &biasB};
    // The order of the list is the record's: 18 fields for words 16 to 33.
    for (size_t i = 0; i < std::size(head); ++i)
        *head[i] = r.floatAt(16 + i);
    holdPhase = r.floatAt(35);
    holdStep = r.floatAt(36);
    damping = r.floatAt(37);
    heldValue = r.floatAt(38);
    smoothedCutoff = r.floatAt(39);
    lowCutoff = r.floatAt(41);
    for (size_t i = 0; i < modeWeights.size(); ++i)
        modeWeights[i] = r.floatAt(42 + i);
    float* const tail[] = {&resonator[0],  &resonator[1],    &energy,          &stageInputPrev,  &stage[0],
                           &stage[1],      &stage[2],        &stage[3],        &postHpCoef[0],   &postHpCoef[1],
                           &postHpPrev,    &postHpState,     &outputLpCoef[0], &outputLpCoef[1], &outputLpPrev,
                           &outputLpState, &shaperHpCoef[0], &shaperHpCoef[1], &shaperHpPrev,    &shaperHpState};
    for (size_t i = 0; i < std::size(tail); ++i)
        *tail[i] = r.floatAt(47 + i);
    shaperMask = r.words[67];
}

bool SaturationVcfKernel::prepare(float inverseRate) noexcept {
    invRate = inverseRate;
    lowCutoff = 200.0f * invRate;
    setPostHighpass(80.0f * invRate);
    // The shaper filters' pairs depend on invRate, so the type has to be applied again even if it
    // is unchanged.
    appliedDistortion = -1;
    outputLpPrev = outputLpState = shaperHpPrev = shaperHpState = 0.0f;
    return true;
}

void SaturationVcfKernel::setCutoff(float x) noexcept {
    // The exponent 0.33 nearly undoes the cube: f / rate = 0.1 arrives as 0.001 and gives about
    // 0.1995.
    cutoff = clampCutoff(std::pow(x, 0.33f) * 1.95f);
}

void SaturationVcfKernel::setResonance(float x) noexcept {
    const float v = 0.8f * std::clamp(x, 0.0f, 1.0f);
    // 1 − (1 − v)³ multiplied out: x = 0.5 gives v = 0.4 and resonance 0.784; x = 1 gives 0.992.
    resonance = ((v - 3.0f) * v + 3.0f) * v;
    feedback = resonance + 0.042f;
}

void SaturationVcfKernel::setupDistortion() noexcept {
    setupGains(1.0f);
    inputOffset = inputOffset > 0.0f ? -1e-15f : 1e-15f;
}

void SaturationVcfKernel::updateCoefficients() noexcept {
    setupDistortion();
    // Moves the glide to its end too, so a following process call does not start from the old
    // cut-off.
    smoothedCutoff = cutoff;
    setCoefficients(cutoff);
}

void SaturationVcfKernel::setCoefficients(float fc) noexcept {
    const float k = poleOf(fc);
    poleK = k;
    coefA = (1.0f - k) * 0.5f;
    coefB = (1.0f - k * k) * 0.5f;
    twoK = 2.0f * k;
    negK2 = -k * k;
    // filterStep averages this into the energy that lowers the feedback. Below 100 Hz at resonance
    // 0, 0.96 × 0.042 less 0.04 × 1 leaves almost none.
    damping = fc < lowCutoff ? 1.0f : 0.001f;
}

void SaturationVcfKernel::applySettings() noexcept {
    if (applyType())
        outputLpPrev = outputLpState = shaperHpPrev = shaperHpState = 0.0f;
    applyMode();
    // Zeroes decayed states before they reach denormal floats. The energy needs no flush, as
    // damping feeds it every sample. SaturationVcfLanes::flush must cover the same states.
    for (float& s : stage)
        flush(s);
    flush(resonator[0]);
    flush(resonator[1]);
    flush(postHpState);
    flush(outputLpState);
    flush(shaperHpState);
}

} // namespace Vantor::Q6Z
