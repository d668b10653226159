#pragma once
// Vantor::Q6Z::ClassicSynthFilter: the four-pole filter of the classic synths' voices. Four
// trapezoidal one-pole stages with the resonance fed back from the fourth stage through a soft
// clip (e − e³/12, the error limited to ±2). Coefficients come once per control tick from the
// cutoff ω (radians per sample) and the resonance 0..1. The output is the stage the filter mode
// selects: "OFF" bypasses the filter, "LP24", "LP18", "LP12" and "LP6" take stages 4, 3, 2 and 1,
// every other mode stage 4.
//
// Threading: plain state inside one voice; used on the thread that renders it.

namespace Vantor::Q6Z {

struct ClassicSynthFilter {
    float s1, s2, s3, s4, previousInput, g, k;
    int outputStage; // 0: bypass, 1..4: the stage read

    void clear() noexcept { *this = ClassicSynthFilter{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 4}; }
    // The stage a "Filter Mode" option index reads.
    static int stageForMode(int mode) noexcept { return mode == 0 ? 0 : mode >= 1 && mode <= 4 ? 5 - mode : 4; }
    void setCoefficients(float omega, float resonance) noexcept;
    float process(float x) noexcept;
};

} // namespace Vantor::Q6Z
