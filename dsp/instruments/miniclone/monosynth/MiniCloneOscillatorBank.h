#pragma once
// Vantor::Q6Z::MiniClone::OscillatorBank: four independent phase-accumulator oscillators
// computed together (one lane per element), each producing six analogue-style waveforms at once
// (triangle, fat triangle, half saw, rising ramp, falling saw, pulse) with polynomial step and
// corner corrections at every discontinuity; each lane outputs the one its `shape` selects.
//
// setOscillatorWaveform selects a lane's waveform (0..7: Tri, FatTri, HalfSaw, Ramp, Saw,
// Square, Pulse25, Pulse75; others change nothing) and moves the lane's phase by the change of
// the per-shape phase offset (a quarter cycle for the falling saw only).
//
// Threading: a plain value record; each bank belongs to one voice or one display builder.
//
// Implementation files: MiniCloneOscillatorBank.cpp

#include <cstdint>

namespace Vantor::Q6Z::MiniClone {

struct OscillatorBank {
    static constexpr int32_t kLanes = 4;
    static constexpr int32_t kNumShapes = 6;

    alignas(32) float width[kLanes] = {0.5f, 0.5f, 0.5f, 0.5f}; // pulse threshold / half-saw weight
    alignas(32) float phase[kLanes] = {};                         // cycles, in [0, 1)
    alignas(32) float widthOffset[kLanes] = {};
    // Outputs, in shape order.
    alignas(32) float triangle[kLanes] = {};
    alignas(32) float fatTriangle[kLanes] = {};
    alignas(32) float halfSaw[kLanes] = {};
    alignas(32) float ramp[kLanes] = {}; // rising saw
    alignas(32) float saw[kLanes] = {};  // falling saw
    alignas(32) float pulse[kLanes] = {};
    alignas(32) int32_t shape[kLanes] = {};

    // The output field of shape index `s` (0..5, the order above).
    using Output = float (OscillatorBank::*)[kLanes];
    static constexpr Output kOutputs[kNumShapes] = {&OscillatorBank::triangle, &OscillatorBank::fatTriangle,
                                                    &OscillatorBank::halfSaw,  &OscillatorBank::ramp,
                                                    &OscillatorBank::saw,      &OscillatorBank::pulse};
    const float* outputOfShape(int32_t s) const noexcept { return this->*kOutputs[s]; }
    float output(int32_t lane) const noexcept { return outputOfShape(shape[lane])[lane]; }
};

// Per-shape phase offsets, indexed by the stored shape.
constexpr float kShapePhaseOffsets[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f, 0.0f};

void setOscillatorWaveform(OscillatorBank& bank, int32_t lane, int32_t waveform) noexcept;

// One sample of all four lanes: computes the six outputs from the current phases with the
// increments `dt` (each clamped to at most 0.5), then advances the phases.
void stepOscillatorBank(OscillatorBank& bank, const float (&dt)[OscillatorBank::kLanes]) noexcept;

} // namespace Vantor::Q6Z::MiniClone
