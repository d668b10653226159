#pragma once
// Vantor::Q6Z::J106::J106Lfo (J106::Lfo): the J106's one LFO for all voices. The phase runs from -1
// to 1 by `increment` per sample; the output (0..1) is shaped from the phase before the step:
// ramps, triangle, a parabolic sine, square, positive square (0.5 / 1.0), a random value held
// for a cycle (RND1) and a line from the last random value to the new one over a cycle (RND2).
// Random values come from the library's per-thread generator, so nothing here locks.
//
// Threading: owned by the synth, used on its audio thread only.

#include <cstdint>

namespace Vantor::Q6Z::J106 {

class J106Lfo {
public:
    enum Shape : int32_t {
        kRampUp = 0,
        kRampDown = 1,
        kTriangle = 2,
        kSine = 3,
        kSquare = 4,
        kPositiveSquare = 5,
        kRandomHeld = 6,  // "RND1"
        kRandomGlide = 7, // "RND2"
    };

    // One step; the new output in 0..1.
    float next() noexcept;
    // Stores a new shape; a random shape draws a new value (the old one becomes the previous).
    void setShape(int32_t shape) noexcept;
    // The phase a retrigger restarts the shape at.
    static float startPhase(int32_t shape) noexcept;
    void restart() noexcept { phase = startPhase(shape); }

    float increment = 0.0f;
    float phase = -1.0f;
    float randomCurrent = 0.5f;
    float randomPrevious = 0.5f;
    int32_t shape = kRampUp;
    float output = 0.0f;

private:
    void draw() noexcept;
};

} // namespace Vantor::Q6Z::J106
