// The vocoder's digital engine: overlapping frames, order-48 linear prediction of the modulator
// and the all-pole filtering of the carrier frames.
#include <algorithm>
#include <cmath>

#include "dsp/effects/vocal/Vocoder.h"

namespace Vantor::Q6Z {

namespace {

// The modulator frame's RMS (after the engine's pre-emphasis and the window) below which the
// output falls with the modulator: noise below about -45 dBFS, a 440 Hz tone below about
// -30 dBFS (the pre-emphasis takes lows down).
constexpr float kVocoderDigitalFloor = 2e-4f;
// What the pre-emphasis leaves of the modulator's 1e-6 offset (a constant 1e-6) adds to a frame's
// mean square through the Hann window (whose mean square is 3/8): taken off, so that a silent
// modulator does not pass for a quiet one.
constexpr double kVocoderOffsetPower = 0.375e-12;
// A frame's level against the carrier frame's per unit of "Vocoder Mix": 0 dB at its default
// (0.3), whatever the formant shift.
constexpr float kVocoderDigitalLevel = 1.0f / 0.3f;

double framePower(const float* x, int count) noexcept {
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += static_cast<double>(x[i]) * static_cast<double>(x[i]);
    return sum;
}

} // namespace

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
    const float* x = modulator;
    int length = kFrame;
    if (formant < 0.999f || formant > 1.001f) {
        // Read the frame at 1/F speed by linear interpolation (F = 0.5 analyses about 360
        // samples, F = 2 about 1440, which the scratch buffer holds).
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
    }
    const float residual = reflectionFromSignal(reflection.data(), kOrder, x, length);
    // The all-pole filter gives the carrier frame the modulator's spectral envelope; the frame is
    // then brought to the carrier frame's own level (as the analog bands take theirs relative to
    // the loudest), so that the output follows the carrier's level rather than the product of
    // both (the prediction error's gain made noise +8 dB and a sine +21 dB at -6 dBFS). A
    // modulator below the floor takes the frame down with it, and a silent one silences it.
    const double carrierPower = framePower(carrier, kFrame);
    const double modulatorRms = std::sqrt(
        std::max(0.0, framePower(x, length) / static_cast<double>(std::max(length, 1)) - kVocoderOffsetPower));
    latticeGain = 1.0f;
    lattice.setup(reflection.data(), kOrder, &latticeGain, 1);
    lattice.clear();
    lattice.synthesize(carrier, kFrame, 1);
    const double filteredPower = framePower(carrier, kFrame);
    const double presence = std::min(1.0, modulatorRms / static_cast<double>(kVocoderDigitalFloor));
    const float scale = residual > 0.0f && filteredPower > 1e-30
                            ? static_cast<float>(static_cast<double>(vocMix * kVocoderDigitalLevel) *
                                                 std::sqrt(carrierPower / filteredPower) * presence)
                            : 0.0f;
    for (int i = 0; i < kFrame; ++i)
        carrier[i] *= scale;
}

} // namespace Vantor::Q6Z
