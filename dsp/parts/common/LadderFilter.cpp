/*
 * Holds the fixed gains of the eight responses and turns cutoff and resonance into the
 * coefficients that the header's step reads for each sample. setMode copies a table row into the
 * filter and setCutoff builds on that row, so a mode change needs new coefficients after it. The
 * compile-time checks tie the table to the shortcuts taken in step.
 */
#include "dsp/parts/common/LadderFilter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Vantor::Q6Z {

namespace {

// mix weighs the solved input first, then the four stage outputs in order.
struct LadderModeGains {
    float inputGain;
    float mix[5];
    float outputGain;
    float compensationFactor;
    float saturationLevel;
    float resonanceScale;
    bool softClip;
};

// With L as one stage's low-pass, the high-pass rows expand (1 - L)^4 and (1 - L)^2, and the
// band-pass rows 4 L^2 (1 - L)^2 and 2 L (1 - L), which without feedback have a mix gain of 1 at
// the cutoff.
constexpr LadderModeGains kLadderModes[LadderFilter::kModeCount] = {
    {0.7f, {0.0f, 0.0f, 0.0f, 0.0f, 1.0f}, 1.6f, 0.7f, 1.5f, 4.1f, true},           // LP24
    {0.7f, {0.0f, 0.0f, 0.0f, 1.0f, 0.0f}, 1.31428576f, 0.65f, 1.5f, 4.1f, true},   // LP18
    {0.7f, {0.0f, 0.0f, 1.0f, 0.0f, 0.0f}, 1.08571434f, 0.6f, 1.5f, 4.0f, true},    // LP12
    {0.7f, {0.0f, 1.0f, 0.0f, 0.0f, 0.0f}, 0.914285779f, 0.5f, 1.5f, 3.7f, false},  // LP6
    {0.3f, {1.0f, -4.0f, 6.0f, -4.0f, 1.0f}, 2.13333344f, 0.0f, 3.0f, 3.5f, false}, // HP24
    {0.3f, {1.0f, -2.0f, 1.0f, 0.0f, 0.0f}, 2.13333344f, 0.0f, 3.0f, 3.5f, false},  // HP12
    {0.5f, {0.0f, 0.0f, 4.0f, -8.0f, 4.0f}, 1.2f, 0.0f, 3.0f, 3.5f, false},         // BP24
    {0.5f, {0.0f, 2.0f, -2.0f, 0.0f, 0.0f}, 1.2f, 0.0f, 3.0f, 3.5f, false},         // BP12
};

// The saturator scales by a power of two in every mode (see LadderFilter::saturationIn).
constexpr bool saturationScalesArePowersOfTwo() {
    for (const LadderModeGains& gains : kLadderModes) {
        const float in = 1.5f / gains.saturationLevel;
        if (!(in == 1.0f || in == 0.5f) || gains.saturationLevel / 1.5f != 1.0f / in)
            return false;
    }
    return true;
}
static_assert(saturationScalesArePowersOfTwo(), "a saturator scale that is no power of two needs its division");

// processLowPass's modes: one tap of weight 1 (mix index 4 - mode), level 1.5, soft clip but in LP6.
constexpr bool lowPassModesAreOneTap() {
    // Mode 2, for example, must weigh only mix[2], the second stage's output, because step returns
    // that output directly.
    for (int m = 0; m < 4; ++m) {
        const LadderModeGains& gains = kLadderModes[m];
        for (int i = 0; i < 5; ++i)
            if (gains.mix[i] != (i == 4 - m ? 1.0f : 0.0f))
                return false;
        if (gains.saturationLevel != 1.5f || gains.softClip != (m != 3))
            return false;
    }
    return true;
}
static_assert(lowPassModesAreOneTap(), "processLowPass leaves out the weights and scales of these modes");

} // namespace

void LadderFilter::setMode(int32_t newMode) noexcept {
    mode = newMode;
    std::fill(std::begin(stage), std::end(stage), 0.0f);
    // Marks the coefficients as stale: k and compensation still come from the previous mode's
    // scales until setCutoff or setCoefficients runs.
    fresh = true;
    if (newMode < 0 || newMode >= kModeCount)
        return;
    const LadderModeGains& gains = kLadderModes[newMode];
    inputGain = gains.inputGain;
    std::copy(std::begin(gains.mix), std::end(gains.mix), std::begin(mix));
    outputGain = gains.outputGain;
    compensationFactor = gains.compensationFactor;
    saturationLevel = gains.saturationLevel;
    saturationIn = 1.5f / gains.saturationLevel;
    saturationOut = gains.saturationLevel / 1.5f;
    resonanceScale = gains.resonanceScale;
    softClip = gains.softClip;
}

void LadderFilter::setCutoff(float normalisedCutoff, float resonance) noexcept ZORV_NONBLOCKING {
    k = resonanceScale * resonance;
    cutoff = normalisedCutoff;
    fresh = false;
    // The tangent grows without bound towards 0.5, hence the owner's limit. A cutoff of 0.25 gives
    // g = 1, a = 0.5 and K = 0.5.
    const float g = std::tan(3.14159265f * normalisedCutoff);
    const float a = 1.0f / (g + 1.0f);
    K = g * a;
    const float k2 = K * K;
    // The last stage's output contains K^4 times the input being solved for, so dividing by 1 + k
    // K^4 closes the loop within the sample. At K = 0.5 and k = 4.1 this is 1 / 1.25625, about
    // 0.796.
    solveGain = 1.0f / (k * k2 * k2 + 1.0f);
    // Each stage passes K of its input plus a of its own state, so the first state crosses three
    // more stages and the last none: 0.0625, 0.125, 0.25 and 0.5 at K = 0.5.
    tap[0] = k2 * K * a;
    tap[1] = k2 * a;
    tap[2] = K * a;
    tap[3] = a;
    // Offsets the level that feedback takes from the low-pass modes: k = 4.1 with factor 0.7 gives
    // 3.87. A factor of 0 leaves it at 1.
    compensation = k * compensationFactor + 1.0f;
}

// Leaves the cutoff field as it was, so that field then no longer describes the coefficients in
// use.
void LadderFilter::setCoefficients(float stageGain, float feedback, float normalisation, const float (&taps)[4],
                                   float makeup) noexcept {
    K = stageGain;
    k = feedback;
    solveGain = normalisation;
    std::copy(std::begin(taps), std::end(taps), std::begin(tap));
    compensation = makeup;
    fresh = false;
}

} // namespace Vantor::Q6Z
