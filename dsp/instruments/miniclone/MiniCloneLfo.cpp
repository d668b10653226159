/*
 * Turns a running phase into a control signal between 0 and 1. Speed and shape are set first; fill
 * then calls step once per frame, and step alone moves the phase, while shapeValue only reads
 * state. The random shapes share a current and a previous value, renewed by setShape and at each
 * wrap in step.
 */
#include "dsp/instruments/miniclone/MiniCloneLfo.h"

#include "dsp/core/base/Q6Random.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::MiniClone {

namespace {

// Draws in [0, 1) from the library's per-thread generator: the C library's rand() would take a
// lock on the audio thread.
float miniLfoRandom() noexcept {
    return fastRandomUnipolar();
}

// Rows are picked by shape index, from 7 here and from 13 in the three-step table; columns follow
// in time.
constexpr float kMiniFourSteps[6][4] = {
    {0.0f, 0.5f, 1.0f, 0.5f},
    {1.0f / 3.0f, 0.5f, 5.0f / 6.0f, 0.5f},
    {5.0f / 12.0f, 0.5f, 17.0f / 24.0f, 0.5f},
    {5.0f / 12.0f, 0.5f, 13.0f / 24.0f, 0.5f},
    {1.0f / 3.0f, 0.5f, 0.625f, 0.5f},
    {0.375f, 0.5f, 2.0f / 3.0f, 0.5f},
};
constexpr float kMiniThreeSteps[6][3] = {
    {0.0f, 0.5f, 1.0f},
    {1.0f / 3.0f, 0.5f, 5.0f / 6.0f},
    {5.0f / 12.0f, 0.5f, 17.0f / 24.0f},
    {5.0f / 12.0f, 0.5f, 13.0f / 24.0f},
    {1.0f / 3.0f, 0.5f, 0.625f},
    {0.375f, 0.5f, 2.0f / 3.0f},
};
// Same order as the names in kMiniDivision: index 0, "8/4", is one cycle in 8 beats.
constexpr double kMiniDivisionCycles[kLfoDivisionCount] = {0.125, 1.0 / 7.0, 1.0 / 6.0, 0.2,  0.25, 1.0 / 3.0,
                                                           0.375, 0.5,       2.0 / 3.0, 0.75, 1.0,  4.0 / 3.0,
                                                           1.5,   2.0,       8.0 / 3.0, 3.0,  4.0};

} // namespace

double lfoDivisionCyclesPerBeat(int index) noexcept {
    return kMiniDivisionCycles[std::clamp(index, 0, kLfoDivisionCount - 1)];
}

void Lfo::setCyclesPerSample(double cycles) noexcept {
    // Also catches NaN; a rate of 0 freezes the phase.
    if (!(cycles > 0.0))
        cycles = 0.0;
    // The cap keeps the rate at 1 or below, so one subtraction in step is enough to wrap. 5 Hz at
    // 48 kHz gives about 0.000208, or 9600 samples per cycle.
    rate = static_cast<float>(2.0 * std::min(cycles, 0.5));
}

void Lfo::setShape(int32_t index) noexcept {
    const bool changed = index != shape;
    shape = index;
    // Without the `changed` test, setting the same shape repeatedly would draw new values each
    // time.
    if ((index == 5 || index == 6) && changed) {
        previousRandom = currentRandom;
        currentRandom = miniLfoRandom();
    }
}

float Lfo::shapeValue(float a) const noexcept {
    switch (shape) {
    case 0: return (a + 1.0f) * 0.5f;
    case 1: return 1.0f - (a + 1.0f) * 0.5f;
    case 2: return std::fabs(a);
    // Two parabolas: 0 at a = -0.5, 0.5 at 0 and 1 at 0.5.
    case 3: return 0.5f + 2.0f * a * (1.0f - std::fabs(a));
    case 4: return a < 0.0f ? 0.0f : 1.0f;
    case 5: return currentRandom;
    // Glides from the previous value at a = -1 to the current one near 1, so the wrap causes no
    // jump.
    case 6: return currentRandom + (previousRandom - currentRandom) * (1.0f - a) * 0.5f;
    default: break;
    }
    if (shape >= 7 && shape <= 12) {
        const int quarter = a < -0.5f ? 0 : (a < 0.0f ? 1 : (a < 0.5f ? 2 : 3));
        return kMiniFourSteps[shape - 7][quarter];
    }
    if (shape >= 13 && shape <= 18) {
        const int third = a < -1.0f / 3.0f ? 0 : (a < 1.0f / 3.0f ? 1 : 2);
        return kMiniThreeSteps[shape - 13][third];
    }
    return 0.5f;
}

float Lfo::step() noexcept {
    float a = phase + phaseNudge;
    phaseNudge = 0.0f;
    if (a >= 1.0f) {
        a -= 2.0f;
        if (shape == 5 || shape == 6) {
            previousRandom = currentRandom;
            currentRandom = miniLfoRandom();
        }
    }
    if (!(a >= -1.0f && a < 1.0f))
        a = -1.0f; // a damaged phase (not finite) starts a fresh cycle
    phase = a + rate;
    // A range of 0.5 gives 0.25 to 0.75; a range of 0 holds 0.5.
    output = (shapeValue(a) - 0.5f) * range + 0.5f;
    return output;
}

void Lfo::fill(float* out, int frames, float scale, float offset) noexcept {
    for (int i = 0; i < frames; ++i)
        out[i] = step() * scale + offset;
}

} // namespace Vantor::Q6Z::MiniClone
