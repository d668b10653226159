#pragma once
// Vantor::Q6Z::TubeStage: one waveshaping stage of the profiled distortion (three run in series).
// A stage turns one sample of one channel into a shaped sample with one of eight shapes, a
// drive-dependent gain law, a quadratic soft knee, an input bias and a loudness compensation.
// Most shapes blend the shaped sample with the input by the effect's per-sample drive, so a stage
// fades in smoothly as the depth rises from zero.
//
// The shaping function S reads a 10,001-point table of f(x) = (32x − 12x³ + x⁵) / 21 over −2..2,
// periodic with period 4 (the index taken modulo 10,000). An argument whose index would be
// negative or leave the int range (or is not finite: read as 0) is reduced modulo 4 in floating
// point first, so no input reads outside the table.
//
// Threading: plain values owned by one effect and used on its processing thread.

#include <array>

#include "dsp/core/helpers/SmoothedBiquad.h"

namespace Vantor::Q6Z {

// The eight shapes, in the order of the shape list.
enum class TubeShape : int { BiTube, Sine, Vinyl, Integrate, Differentiate, UniTubePlus, Wrapped, Diodes };

// The shaping function S: f(x) for −2 ≤ x ≤ 2, periodic with period 4.
float tubeShapeS(float x) noexcept;

// Four floats per channel and stage for the stateful shapes: "Integrate" uses [0] integrator and
// [1] previous output; "Differentiate" [0] previous band sample, [1] accumulator, [2] second
// low-pass, [3] split low-pass.
struct TubeChannelState {
    std::array<float, 4> v{};
    void clear() noexcept { v.fill(0.0f); }
};

// What a shape reads of its effect at each sample.
struct TubeShapeInputs {
    float drive = 0.0f;          // the effect's per-sample drive Ds
    float leak = 1.0f;           // integrator leak
    float split = 0.0f;          // differentiator split coefficient
    bool sineStereo = false;     // the right channel takes G1 ("Sine") or a 1.95 period ("Wrapped")
    float envelopeLeft = 1e-8f;  // the "Diodes" envelopes
    float envelopeRight = 1e-8f;
};

struct TubeStage {
    bool on = false;
    TubeShape shape = TubeShape::BiTube;
    float drive = 0.0f;
    float soft = 0.0f;
    float s = 0.0f;       // knee width soft², 0 while the knee is off
    bool softOff = true;  // soft < 0.01
    float a2 = 0.0f, a1 = 0.0f, a0 = 0.0f;
    float preGain = 1.0f;
    float G0 = 1.0f, G1 = 1.0f, K = 1.0f;
    float G0s = 1.0f, G1s = 1.0f, Ks = 1.0f;
    bool gainsMoving = false;
    float bias = 0.0f, biasSmoothed = 0.0f, norm = 1.0f;
    float e = 101.0f;     // volume-compensation exponent
    float t = 1.0f;       // compensation threshold (linear)
    float o = 1.0f;       // output volume
    SmoothedBiquad outputLowPass;
    float outputLowPassFrequency = 20000.0f;
    bool outputLowPassActive = false;

    void setSoft(float v) noexcept {
        soft = v;
        s = v * v;
        softOff = v < 0.01f;
    }
    // a2, a1, a0 and the pre-gain from the knee width; a knee switched off gets width 0.
    void recomputeKnee() noexcept;
    // At a control tick: the gains-moving flag, snapping each gain within 1e-6 of its target.
    void checkGainsMoving() noexcept;
    // Per sample while the gains move.
    void smoothGains(float coefficient) noexcept {
        G0s += (G0 - G0s) * coefficient;
        G1s += (G1 - G1s) * coefficient;
        Ks += (K - Ks) * coefficient;
    }
    // At a control tick.
    void smoothBias(float coefficient) noexcept;
    void snapGains() noexcept {
        G0s = G0;
        G1s = G1;
        Ks = K;
    }
};

// Gain targets of the three stages from the control-rate drive Dc: each stage's drive is scaled
// by Dc^(1/n), n the number of stages on.
void computeTubeGains(std::array<TubeStage, 3>& stages, float controlDrive) noexcept;

// One sample of one channel (0 left, 1 right) through the stage's shape.
float shapeTubeSample(const TubeStage& stage, TubeChannelState& state, int channel, float x,
                      const TubeShapeInputs& in) noexcept;

// Stage 3 for one channel, twice oversampled when asked: (shape((x + previous) / 2) + shape(x)) / 2
// with previous = x afterwards; else shape(x).
inline float runTubeStageOversampled(const TubeStage& stage, TubeChannelState& state, int channel, float x,
                                     float& previous, bool oversample, const TubeShapeInputs& in) noexcept {
    if (!oversample)
        return shapeTubeSample(stage, state, channel, x, in);
    const float half = shapeTubeSample(stage, state, channel, (x + previous) * 0.5f, in);
    const float full = shapeTubeSample(stage, state, channel, x, in);
    previous = x;
    return (half + full) * 0.5f;
}

} // namespace Vantor::Q6Z
