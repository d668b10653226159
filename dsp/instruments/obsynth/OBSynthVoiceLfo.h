#pragma once
// Vantor::Q6Z::OBSynth::OBSynthVoiceLfo: the OBSynth LFO record, one per voice and one for the whole
// synth. The phase runs over -1..1 by `step` per sample; shapes 0 "Sine" (parabolic),
// 1 "Triangle", 2 "Ramp Up", 3 "Ramp Down", 4 "Square", 5 "RND1" (held random), 6 "RND2" (a line
// from the previous to the held random), 7 "Pitch Stepper" (the step values), all 0..1, then
// scaled by the direction ("Up" 1/0, "Down" -1/0, "Both" 2/-1) and the depth. A one-shot LFO
// holds its last output after its first wrap. The voice routine adds a start delay (0 output)
// and a fade-in ramp; the synth-wide routine has neither.
// Random values come from the library's per-thread generator (fastRandomUnipolar), not from the
// C library's shared one, so that the audio thread shares no generator state with other threads.
//
// Threading: plain data, used on the synth's audio thread only.

#include <cstdint>

namespace Vantor::Q6Z::OBSynth {

struct OBSynthVoiceLfo {
    enum Shape { kSine, kTriangle, kRampUp, kRampDown, kSquare, kRandom1, kRandom2, kPitchStepper };

    // The voice's step: delay, then the shared routine, times the ramp.
    float next() noexcept;
    // `n` successive voice steps into out (next() n times, the shape chosen once).
    void nextBlock(float* out, int n) noexcept;
    // The synth-wide step (no delay, no ramp).
    float nextGlobal() noexcept;
    // Stores a shape; a change to "RND1"/"RND2" moves the held random to previous and draws anew.
    void setShape(int index) noexcept;
    void setDirection(int index) noexcept;
    void drawRandom() noexcept;

    float step = 0.0f;
    float phase = -1.0f;
    float pendingJump = 0.0f;
    float heldRandom = 0.0f;
    float previousRandom = 0.0f;
    int32_t shape = kSine;
    float depth = 1.0f;
    float directionScale = 1.0f;
    float directionOffset = 0.0f;
    float lastOutput = 0.5f;
    bool oneShot = false;
    bool oneShotFinished = false;
    float rampLevel = 1.0f;
    float rampStep = 0.0f;
    int64_t delay = 0;
    float stepCount = 2.0f;
    float steps[16] = {};

private:
    // The shapedValue / shapedNext argument for a shape read when the step runs.
    static constexpr int kAnyShape = -1;
    float shapeValue(float b) const noexcept;
    template <int Shape>
    float shapedValue(float b) const noexcept;
    template <int Shape>
    float shapedNext() noexcept;
    template <int Shape>
    void shapedBlock(float* out, int n) noexcept;
    template <int Shape>
    void steadyBlock(float* out, int n) noexcept;
};

} // namespace Vantor::Q6Z::OBSynth
