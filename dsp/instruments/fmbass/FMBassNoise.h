#pragma once
// Vantor::Q6Z::FMBass::FMBassNoise: one channel of the FM bass noise in four colours from white noise
// (fastRandomBipolar): 0 pink (three leaky integrators), 1 white, 2 blue (white less three
// one-pole low-passes at 10900, 2570 and 414 Hz), 3 violet (white less a 20 kHz low-pass).
//
// Threading: a plain value owned by one voice and used on the audio thread.

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6Random.h"

#include <cmath>

namespace Vantor::Q6Z::FMBass {

struct FMBassNoise {
    int colour = 0;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    float coefficientA = 0.0f, coefficientB = 0.0f, coefficientC = 0.0f, coefficientViolet = 0.0f;

    void start(int newColour, float rate) noexcept {
        colour = newColour;
        b0 = b1 = b2 = 0.0f;
        const float inverse = 1.0f / rate;
        coefficientA = onePoleCoefficient(std::fmin(10900.0f * inverse, 0.5f));
        coefficientB = onePoleCoefficient(std::fmin(2570.0f * inverse, 0.5f));
        coefficientC = onePoleCoefficient(std::fmin(414.0f * inverse, 0.5f));
        coefficientViolet = onePoleCoefficient(std::fmin(20000.0f * inverse, 0.5f));
    }

    float next() noexcept {
        const float w = fastRandomBipolar();
        switch (colour) {
        case 0:
            b0 = 0.99765f * b0 + 0.0990460f * w;
            b1 = 0.96300f * b1 + 0.2965164f * w;
            b2 = 0.57000f * b2 + 1.0526913f * w;
            return 0.312f * (b0 + b1 + b2 + 0.1848f * w);
        case 2:
            b0 += (w - b0) * coefficientA;
            b1 += (w - b1) * coefficientB;
            b2 += (w - b2) * coefficientC;
            return 0.1353048f * w + 0.3413047f * (w - b1) + 2.0808096f * (w - b0) + 0.1631357f * (w - b2);
        case 3: b0 += (w - b0) * coefficientViolet; return 5.8f * (w - b0);
        default: return w;
        }
    }
};

} // namespace Vantor::Q6Z::FMBass
