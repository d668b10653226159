#pragma once
// Vantor::Q6Z::MiniClone::Lfo: the monosynth's single global LFO. The phase spans -1..1 and runs
// freely from construction (notes, prepare and transport changes do not reset it); nineteen shapes
// (ramps, triangle, parabolic sine, square, two random shapes and twelve step patterns), a range
// that scales around 0.5, and a rate set either from a 0.1 to 50 Hz curve or from a tempo division.
// The synth fills one buffer per block that every voice reads.
//
// Threading: a plain value record owned by the synth; used by the thread that processes it.
//
// Implementation files: MiniCloneLfo.cpp

#include <cstdint>

namespace Vantor::Q6Z::MiniClone {

inline constexpr int kLfoShapeCount = 19;
inline constexpr int kLfoDivisionCount = 17;

struct Lfo {
    float rate = 0.0f; // phase advance per sample (2 x cycles per sample)
    float phase = 0.0f;
    float reserved = 0.0f;
    float phaseNudge = 0.0f;
    float currentRandom = 0.0f;
    float previousRandom = 0.0f;
    int32_t shape = 3;
    float range = 1.0f;
    float output = 0.5f;

    // Sets the rate from cycles per sample, limited to half the sample rate.
    void setCyclesPerSample(double cycles) noexcept;
    // Changes the shape; a change to "RND1" or "RND2" (also from one to the other) draws a fresh
    // pair of random values.
    void setShape(int32_t index) noexcept;
    // One sample: the output before the direction mapping.
    float step() noexcept;
    // `frames` samples into `out`, each mapped as output x scale + offset.
    void fill(float* out, int frames, float scale, float offset) noexcept;
    // The raw shape value r for a phase a in [-1, 1).
    float shapeValue(float a) const noexcept;
};

// Cycles per beat of the division index 0..16 ("8/4" .. "16").
double lfoDivisionCyclesPerBeat(int index) noexcept;

} // namespace Vantor::Q6Z::MiniClone
