#pragma once
// Vantor::Q6Z::FM6::Fm6Operators: the four phase-modulation operators of one FM synth voice,
// computed as one 4-lane vector per sample (lane i is operator i), with a plain scalar
// reference of the same step that the vector form must match.
//
// Per sample: the FM scale moves towards its target; each operator's modulation input is the
// scale times the matrix column sum of the operators' previous outputs, shaped
// (x + A x (x - 1)) and one-pole smoothed; the smoothed vectors (increment, level, three mixes,
// pulse and formant factors) move towards their targets; the phase advances by increment x
// glide; the waveform is a cubic (1 - v²) v over the pulse-compressed, formant-multiplied
// phase under a falling window, scaled by level and envelope; the three bus values are the
// mix-weighted sums. Everything that depends on parameters is set once per control period.
//
// Threading: one block belongs to one voice and is touched only by the rendering thread;
// nothing allocates or locks.

#include <cstdint>

namespace Vantor::Q6Z::FM6 {

struct alignas(16) Fm6Operators {
    static constexpr int kLanes = 4;
    // The cubic peaks at 2 / (3 sqrt 3); levels carry the inverse so that a full operator peaks at 1.
    static constexpr float kPeakGain = 2.598076f;

    alignas(16) float phase[kLanes] = {};
    alignas(16) float increment[kLanes] = {};
    alignas(16) float incrementTarget[kLanes] = {};
    alignas(16) float level[kLanes] = {};
    alignas(16) float levelTarget[kLanes] = {};
    alignas(16) float mix[3][kLanes] = {};
    alignas(16) float mixTarget[3][kLanes] = {};
    alignas(16) float pulse[kLanes] = {1.0f, 1.0f, 1.0f, 1.0f};
    alignas(16) float pulseTarget[kLanes] = {1.0f, 1.0f, 1.0f, 1.0f};
    alignas(16) float formant[kLanes] = {};
    alignas(16) float formantTarget[kLanes] = {};
    // column[j][i]: amount of operator j's output in operator i's modulation input (-1..+1).
    alignas(16) float column[kLanes][kLanes] = {};
    alignas(16) float shaping[kLanes] = {};
    alignas(16) float smoothing[kLanes] = {};
    alignas(16) float input[kLanes] = {};  // last smoothed modulation input
    alignas(16) float output[kLanes] = {}; // last operator outputs
    float fmScale = 0.0f;
    float fmScaleTarget = 0.0f;
    // Per-sample share of the distance to a target (1000 / sample rate).
    float approach = 0.0f;
    // Set by setTargets: a smoothed value still has a target to reach.
    bool moving = true;
};

// The waveform of one operator at phase p (0..1) with formant factor r and pulse factor q,
// before level and envelope.
float fm6Waveform(float p, float r, float q) noexcept;

// Smoothing coefficient of the modulation input for "FM Filtering-" f at `rate`: 1 - (c1 + c2 u) u
// with u = 1 - 0.75 f, c1 = 44100 / rate, c2 = 4 / (rate / 44100 + 1) - 2 x 44100 / rate
// (0.75 f at 44.1 kHz, so 0 leaves the input unsmoothed there but not at higher rates).
float fm6FmSmoothing(float filtering, float rate) noexcept;

// Every smoothed value jumps to its target (note start).
void fm6JumpToTargets(Fm6Operators& ops) noexcept;
// Control-period tidy-up: values within 1e-6 of their targets snap to them (and `moving` clears
// when all have arrived); the phases keep only their fractional part.
void fm6EndControlPeriod(Fm6Operators& ops) noexcept;

// One sample. `envelope` holds the four operator envelope levels; `bus` gets the three bus values.
void fm6Step(Fm6Operators& ops, const float* envelope, float glide, float* bus) noexcept;
// `count` samples: `envelopes` holds four levels a sample, bus k's values go to bus[k][0..count).
// Sample for sample what fm6Step gives; while nothing is moving towards a target the state stays
// in registers and the bus sums are taken four samples at a time.
void fm6Run(Fm6Operators& ops, const float (*envelopes)[4], float glide, float* const* bus, int count) noexcept;
// The same computation one operator at a time, kept as the reference of the vector form.
void fm6StepReference(Fm6Operators& ops, const float* envelope, float glide, float* bus) noexcept;

} // namespace Vantor::Q6Z::FM6
