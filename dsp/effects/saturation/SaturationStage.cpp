/*
 * Turns the owner's mode, distortion type, amount and rate into the weights, gains, biases and
 * filter pairs that the kernels' sample steps read. applyType runs first on a changed type, since
 * setupGains switches on appliedDistortion and gives silence while none is applied. A later change
 * of amount alone needs just setupGains. shape then runs the shaper path on those values.
 */
#include "dsp/effects/saturation/SaturationStage.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

// What a type change sets: the bias targets, whether the shaper input is masked away (only
// "Resample"), and the shaper high-pass and low-pass frequencies. Row 6 serves every other value.
struct SaturationTypeRow {
    float biasA, biasB;
    // True keeps every bit of the shaper input; false clears them all, so the curve sees biasA
    // alone and the high-pass removes that constant.
    bool maskAll;
    float highPassHz, lowPassHz;
};
constexpr SaturationTypeRow kSaturationTypeRows[SaturationStage::kDistortionTypes + 1] = {
    {-0.2f, 0.0f, false, 300.0f, 700.0f}, {0.0f, 0.0f, true, 80.0f, 16000.0f},   {0.0f, 0.0f, true, 40.0f, 16000.0f},
    {0.0f, 0.0f, true, 80.0f, 16000.0f},  {-0.05f, 0.0f, true, 120.0f, 8000.0f}, {-0.2f, 0.0f, true, 300.0f, 700.0f},
    {-0.2f, 0.0f, true, 300.0f, 700.0f},
};

// The larger the bias, the coarser the floats around it: amount 0.5 gives 262500, where neighbours
// lie 1/32 apart, so the shaper input moves in steps of 0.03125. Amount 0 gives no bias and no
// rounding.
float bitCrushBias(float amount) noexcept {
    return 1050000.0f * amount * amount;
}

} // namespace

// The negated test also sends a NaN to the lower end. x = 0.5 gives θ = π/4 and c = 0.
float SaturationStage::pole(float x, bool limitTop) noexcept {
    if (!(x >= 0.0002f))
        x = 0.0002f;
    const float theta = limitTop && x > 0.999f ? 1.5692255f : x * 1.5707964f;
    const float c = std::cos(theta), s = std::sin(theta);
    return (c - s) / (c + s);
}

void SaturationStage::highPassPair(float (&pair)[2], float x, bool limitTop) noexcept {
    const float c = pole(x, limitTop);
    // This gain makes the response exactly 1 at Nyquist; lowPassPair's makes it 1 at DC.
    pair[0] = (1.0f + c) * 0.5f;
    pair[1] = c;
}

void SaturationStage::lowPassPair(float (&pair)[2], float x, bool limitTop) noexcept {
    const float c = pole(x, limitTop);
    pair[0] = (1.0f - c) * 0.5f;
    pair[1] = c;
}

void SaturationStage::setAmount(float x) noexcept {
    amount = std::clamp(x, 0.0f, 1.0f);
}

void SaturationStage::setupGains(float resonanceFactor) noexcept {
    const float a = amount;
    const float b = baseGain * resonanceFactor;
    outMix[0] = 1.0f;
    outMix[1] = 0.0f;
    rectifyGain = 0.0f;
    holdStep = 0.0f;
    switch (appliedDistortion) {
    case kResample: {
        inputGain = b;
        filterMix = 4.0f;
        shaperGain = 0.0f;
        outMix[0] = 0.0f;
        outMix[1] = 1.0f;
        float h = (1.0f - a) * invRate;
        // The step is captures per sample: 44000 Hz over the rate at amount 0, falling to 3600 Hz
        // at 0.1. The cap of 1 matches hold, which takes back just 1 per capture; the floor of
        // 4e-6 keeps the phase moving at amount 1.
        if (a <= 0.1f)
            h = std::min(h * ((1.0f - 10.0f * a) * 40000.0f + 4000.0f), 1.0f);
        else
            h = std::max(h * 4000.0f, 4e-6f);
        holdStep = h;
        break;
    }
    case kBitCrush: {
        inputGain = b;
        filterMix = 0.0f;
        shaperGain = 1.0f;
        outMix[0] = 10.0f;
        const float q = bitCrushBias(a);
        // Written to the biases at once, because applyType turns the glide off for this type.
        biasTargetA = biasA = q;
        biasTargetB = biasB = -q;
        break;
    }
    case kRectify:
        inputGain = b;
        filterMix = 4.0f * (1.0f - a);
        shaperGain = 0.0f;
        rectifyGain = 8.0f * a;
        break;
    case kHardClip:
        inputGain = b * (1.0f + 0.4f * a);
        filterMix = 4.0f - 4.0f * a;
        // The fourth power keeps the curve gentle at low amounts: 0.5 gives a shaper gain of
        // 31.25, 1 gives 500.
        shaperGain = 500.0f * a * a * a * a;
        break;
    case kDistort:
    case kOverdrive:
        inputGain = b * (1.0f + a);
        filterMix = 4.0f - (appliedDistortion == kDistort ? 3.5f : 2.5f) * a;
        shaperGain = 100.0f * a * a;
        break;
    default:
        // No type applied (or an unknown one): the gains stay, the output is silent.
        outMix[0] = 0.0f;
        break;
    }
}

bool SaturationStage::applyType() noexcept {
    if (distortion == appliedDistortion)
        return false;
    appliedDistortion = distortion;
    const bool known = appliedDistortion >= 0 && appliedDistortion < kDistortionTypes;
    const SaturationTypeRow& row = kSaturationTypeRows[known ? appliedDistortion : kDistortionTypes];
    biasTargetA = row.biasA;
    biasTargetB = row.biasB;
    if (appliedDistortion == kBitCrush) {
        biasTargetA = bitCrushBias(amount);
        biasTargetB = -biasTargetA;
    }
    shaperMask = row.maskAll ? 0xffffffffu : 0u;
    // Leaving "Bit Crush" (biases up to 1050000): a glide at 1e-4 per sample would take seconds.
    if (absolute(biasA) > 1.0f) {
        biasA = biasTargetA;
        biasB = biasTargetB;
    }
    // Twice the frequency over the rate is the fraction of Nyquist: 300 Hz at 44100 gives about
    // 0.0136.
    setShaperHighpass(2.0f * row.highPassHz * invRate);
    setOutputLowpass(2.0f * row.lowPassHz * invRate);
    biasGliding = appliedDistortion != kBitCrush;
    return true;
}

void SaturationStage::applyMode() noexcept {
    // A mode of -1 is no mode (silence), not the "nothing applied yet" mark.
    if (mode == appliedMode && mode >= 0)
        return;
    appliedMode = mode;
    modeWeights = fourStageTaps(mode);
}

float SaturationStage::shape(float g, bool rectify, bool masked) noexcept {
    // Picks the template instance here, so the flags cost no test inside the path.
    if (rectify)
        return masked ? shapeOn<true, true>(*this, g) : shapeOn<true, false>(*this, g);
    return masked ? shapeOn<false, true>(*this, g) : shapeOn<false, false>(*this, g);
}

} // namespace Vantor::Q6Z
