#pragma once
// Vantor::Q6Z::SaturationStage: what the two saturation filter kernels (SaturationDcfKernel,
// SaturationVcfKernel) share around their filter cores: the owner-written filter mode with its
// tap weights (FourStageTapTable.h), the six distortion types and their settings, the shaper path
// (a low-pass, a masked and biased soft curve with an optional rectifier, a high-pass), the
// sample-and-hold, and the one-pole pair rule of both kernels.
//
// Distortion types: 0 "Resample" (the filter output held at a rate the amount lowers), 1 "Bit
// Crush" (the shaper input rounded by float arithmetic: with biases q and -q, (l - q) + q keeps
// only the float spacing near q), 2 "Rectify", 3 "Hard Clip", 4 "Distort", 5 "Overdrive"; any
// other value leaves the output silent. A changed mode or type is applied by `applySettings`; the
// gains follow the amount through `setupDistortion`.
//
// A plain value type: no allocation, no virtual operations; the kernels derive from it so their
// owners write `mode` and `distortion` directly.
//
// Threading: owned by one effect or voice and used on its processing thread.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/effects/saturation/FourStageTapTable.h"

namespace Vantor::Q6Z {

struct SaturationStage {
    static constexpr int kDistortionTypes = 6;
    enum Distortion { kResample, kBitCrush, kRectify, kHardClip, kDistort, kOverdrive };

    // The one-pole rule: x = 2 f / rate, at least 0.0002; θ = x π/2 (1.5692255 above x = 0.999
    // when the top is limited); c = (cos θ − sin θ) / (cos θ + sin θ). A pair holds the input
    // gain ((1 + c) / 2 for a high-pass, (1 − c) / 2 for a low-pass) and c.
    static float pole(float x, bool limitTop) noexcept;
    static void highPassPair(float (&pair)[2], float x, bool limitTop) noexcept;
    static void lowPassPair(float (&pair)[2], float x, bool limitTop) noexcept;

    void setAmount(float x) noexcept;
    // From a fraction x of the Nyquist frequency, with both limits of the rule.
    void setShaperHighpass(float x) noexcept { highPassPair(shaperHpCoef, x, true); }
    void setOutputLowpass(float x) noexcept { lowPassPair(outputLpCoef, x, true); }

    // |x| of one channel's value, or of each lane of FloatLanes: the sign bit cleared.
    [[gnu::always_inline]] static float magnitude(float x) noexcept { return std::fabs(x); }
    [[gnu::always_inline]] static Halvern::Dsp::FloatLanes magnitude(Halvern::Dsp::FloatLanes x) noexcept {
        using Bits = int32_t __attribute__((vector_size(16)));
        return reinterpret_cast<Halvern::Dsp::FloatLanes>(reinterpret_cast<Bits>(x) & 0x7fffffff);
    }

    // The shaper path (see `shape`) on one value type: V is float for a channel, FloatLanes for
    // channels side by side that share these settings. `s` holds the shaper filters' states by
    // this class's names (outputLpPrev, outputLpState, shaperHpPrev, shaperHpState): the stage
    // itself, or an owner's lanes. The mask acts on one channel's bits only.
    template <bool Rectify, bool Masked, class V, class State>
    [[gnu::always_inline]] V shapeOn(State& s, V g) const noexcept {
        static_assert(!Masked || std::is_same_v<V, float>, "the mask is taken on one channel at a time");
        s.outputLpState = outputLpCoef[1] * s.outputLpState + outputLpCoef[0] * (g + s.outputLpPrev);
        s.outputLpPrev = g;
        const V l = s.outputLpState;
        V x = shaperGain * l + biasB;
        if constexpr (Masked) {
            uint32_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            bits &= shaperMask;
            std::memcpy(&x, &bits, sizeof x);
        }
        x = x + biasA;
        const V t = magnitude(x + 1.0f) - magnitude(x - 1.0f);
        V shaped = (12.0f - t * t) * 0.015f * t;
        if constexpr (Rectify)
            shaped = magnitude(l * rectifyGain) + shaped;
        s.shaperHpState = shaperHpCoef[1] * s.shaperHpState + shaperHpCoef[0] * (shaped - s.shaperHpPrev);
        s.shaperHpPrev = shaped;
        return s.shaperHpState;
    }

    int32_t appliedMode = -1;
    int32_t mode = 0;
    int32_t appliedDistortion = -1;
    int32_t distortion = 0;
    float cutoff = 0.01f;
    float amount = 0.0f;
    float sampleRate = 44100.0f;
    float invRate = 1.0f / 44100.0f;
    float feedback = 0.0f;
    float resonance = 0.0f;
    float baseGain = 0.0625f;
    float inputGain = 0.0f;
    float filterMix = 0.0f;
    float shaperGain = 0.0f;
    float biasTargetA = 0.0f;
    float biasTargetB = 0.0f;
    float outMix[2] = {0.0f, 0.0f};
    float rectifyGain = 0.0f;
    float biasA = 0.0f;
    float biasB = 0.0f;
    bool biasGliding = false;
    float holdPhase = 0.0f;
    float holdStep = 0.0f;
    float heldValue = 0.0f;
    float smoothedCutoff = 0.01f;
    FourStageTaps modeWeights{0, 0, 0, 0, 1};
    float outputLpCoef[2] = {0.0f, 0.0f};
    float outputLpPrev = 0.0f;
    float outputLpState = 0.0f;
    float shaperHpCoef[2] = {0.0f, 0.0f};
    float shaperHpPrev = 0.0f;
    float shaperHpState = 0.0f;
    uint32_t shaperMask = 0;

protected:
    // The gains of `appliedDistortion` for `amount`; the input gain is baseGain × resonanceFactor
    // × the type's drive factor.
    void setupGains(float resonanceFactor) noexcept;
    // A changed type: bias targets, mask and the shaper filters' pairs; true when it changed.
    bool applyType() noexcept;
    void applyMode() noexcept;
    // Inlined into the kernels' per-sample steps. (|d| < snap is the same with std::fabs, which
    // makes a -0 into +0, and with `absolute`, which keeps it.)
    [[gnu::always_inline]] void glideBiases(float snap) noexcept {
        if (!biasGliding)
            return;
        biasA += (biasTargetA - biasA) * 1e-4f;
        biasB += (biasTargetB - biasB) * 1e-4f;
        if (std::fabs(biasTargetA - biasA) < snap && std::fabs(biasTargetB - biasB) < snap) {
            biasA = biasTargetA;
            biasB = biasTargetB;
            biasGliding = false;
        }
    }
    // The shaper path on g: l = the low-pass of g; s = the masked bits of (shaperGain l + biasB)
    // plus biasA; t = |s + 1| − |s − 1|; the high-pass of |l rectifyGain| + (12 − t²) 0.015 t.
    // Without the rectifier the term is left out (not added as +0: the curve is never -0, so the
    // sum would be the curve itself); without the mask s is taken whole. shapeOn's calls.
    float shape(float g, bool rectify, bool masked) noexcept;
    // The sample-and-hold: answers the held value.
    float hold(float pre) noexcept {
        holdPhase += holdStep;
        if (holdPhase >= 0.5f) {
            holdPhase -= 1.0f;
            heldValue = pre;
        }
        return heldValue;
    }
    static float mix(const FourStageTaps& w, float in, const float (&y)[4]) noexcept {
        return w[0] * in + w[1] * y[0] + w[2] * y[1] + w[3] * y[2] + w[4] * y[3];
    }
    // 4e-6..0.99 (a value that is not a number takes the lower end).
    static float clampCutoff(float c) noexcept { return c > 0.99f ? 0.99f : (c >= 4e-6f ? c : 4e-6f); }
    static float absolute(float x) noexcept { return x < 0.0f ? -x : x; }
    static void flush(float& x) noexcept {
        if (absolute(x) < 1e-18f)
            x = 0.0f;
    }
};

} // namespace Vantor::Q6Z
