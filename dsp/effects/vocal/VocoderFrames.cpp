// The vocoder's digital engine: overlapping frames, order-48 linear prediction of the modulator
// and the all-pole filtering of the carrier frames.
#include <algorithm>
#include <cmath>

#include "dsp/effects/vocal/Vocoder.h"

namespace Vantor::Q6Z {

float Vocoder::digitalStep(float carrierLow, float modulatorLow) noexcept {
    const float t = window[static_cast<size_t>(indexA)];
    const float yA = carrierA[static_cast<size_t>(indexA)];
    carrierA[static_cast<size_t>(indexA)] = carrierLow;
    modulatorA[static_cast<size_t>(indexA)] = t * modulatorLow;
    if (++indexA >= kFrame) {
        analyseFrame(modulatorA.data(), carrierA.data());
        indexA = 0;
    }
    const float yB = carrierB[static_cast<size_t>(indexB)];
    carrierB[static_cast<size_t>(indexB)] = carrierLow;
    modulatorB[static_cast<size_t>(indexB)] = (1.0f - t) * modulatorLow;
    if (++indexB >= kFrame) {
        analyseFrame(modulatorB.data(), carrierB.data());
        indexB = 0;
    }
    return t * yA + (1.0f - t) * yB;
}

void Vocoder::analyseFrame(float* modulator, float* carrier) noexcept {
    float q = vocMix * 28.0f;
    const float* x = modulator;
    int length = kFrame;
    if (formant < 0.999f || formant > 1.001f) {
        // Read the frame at 1/F speed by linear interpolation (F = 0.5 analyses about 360
        // samples, F = 2 about 1440, which the scratch buffer holds; the bound only keeps a
        // rounding of the step from writing past it).
        const float step = 1.0f / formant;
        float phi = 0.0f;
        int j = 0;
        int out = 0;
        while (j < kFrame - 1 && out < static_cast<int>(scratch.size())) {
            scratch[static_cast<size_t>(out++)] = modulator[j] + (modulator[j + 1] - modulator[j]) * phi;
            phi += step;
            if (phi > 1.0f) {
                phi -= 1.0f;
                if (phi > 1.0f) {
                    phi -= 1.0f;
                    j += 2;
                } else {
                    j += 1;
                }
            }
        }
        x = scratch.data();
        length = out;
        q /= formant;
    }
    // The modulator's prediction filter, driven at its residual amplitude: each carrier frame
    // takes the modulator frame's spectral envelope (a residual below the recursion's floor
    // gives gain 0 and silences the frame). Every frame starts from a cleared lattice.
    latticeGain = reflectionFromSignal(reflection.data(), kOrder, x, length) * q;
    lattice.setup(reflection.data(), kOrder, &latticeGain, 1);
    lattice.clear();
    lattice.synthesize(carrier, kFrame, 1);
}

} // namespace Vantor::Q6Z
