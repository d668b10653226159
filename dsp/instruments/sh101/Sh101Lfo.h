#pragma once
// Vantor::Q6Z::SH101::Sh101Lfo (Sh101::Lfo): the SH101's synth-wide LFO. The phase runs over
// -1..1 by `increment` per sample; `next` answers the shape's value 0..1 at the phase before
// the step. The two random shapes draw a new value each cycle from the library's per-thread
// generator (fastRandomUnipolar), so the audio thread shares no generator state.
//
// Threading: owned by the synth, used on its audio thread only.

#include "dsp/core/base/Q6Random.h"

#include <cmath>

namespace Vantor::Q6Z::SH101 {

struct Sh101Lfo {
    enum Shape : int { kRampUp, kRampDown, kTriangle, kSine, kSquare, kPositiveSquare, kRnd1, kRnd2, kNoise };

    static bool isRandom(int s) noexcept { return s == kRnd1 || s == kRnd2; }
    void drawRandom() noexcept {
        previousRandom = currentRandom;
        currentRandom = fastRandomUnipolar();
    }
    float next() noexcept {
        float a = phase;
        if (a >= 1.0f) {
            a -= 2.0f;
            if (isRandom(shape))
                drawRandom();
        }
        phase = a + increment;
        switch (shape) {
        case kRampUp: output = (a + 1.0f) * 0.5f; break;
        case kRampDown: output = 1.0f - (a + 1.0f) * 0.5f; break;
        case kTriangle: output = 1.0f - std::fabs(a); break;
        case kSine: output = 0.5f + 2.0f * a * (1.0f - std::fabs(a)); break;
        case kSquare: output = a < 0.0f ? 1.0f : 0.0f; break;
        case kPositiveSquare: output = a < 0.0f ? 1.0f : 0.5f; break;
        case kRnd1: output = currentRandom; break;
        case kRnd2: output = currentRandom + (previousRandom - currentRandom) * (1.0f - a) * 0.5f; break;
        case kNoise: output = 0.0f; break;
        default: output = 0.5f; break;
        }
        return output;
    }

    float increment = 0.0f;
    float samplesPerUnit = 0.0f;
    float phase = -1.0f;
    float currentRandom = 0.0f;
    float previousRandom = 0.0f;
    int shape = kRampUp;
    float output = 0.5f;
};

} // namespace Vantor::Q6Z::SH101
