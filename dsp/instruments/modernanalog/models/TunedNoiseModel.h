#pragma once
// ModernAnalogV2's "Tuned Noise" oscillator model: noise, random clicks and bursts through a
// stereo one-pole low-pass and through two four-stage resonant filters tuned to the note, with a
// stereo pair of extra outputs. Filter terms are recomputed every 8 samples; frequencies past a
// quarter of the rate hold the filter term at its limit.
//
// Threading: a plain value owned by one oscillator on the rendering thread.

namespace Vantor::Q6Z::ModernAnalog {

class TunedNoiseModel {
public:
    void init(float rate) noexcept;
    void update(bool reset, const float* p) noexcept;
    float render(float frequency, float& extraLeft, float& extraRight) noexcept;

    float clickThreshold() const noexcept { return threshold; }
    float clickLevel() const noexcept { return clickLow; }
    float resonanceFeedback() const noexcept { return feedback; }
    float stageGain() const noexcept { return stage; }
    float lowPassCoefficientNow() const noexcept { return lowPassCoefficient; }

private:
    struct Resonator {
        float previousInput[4] = {};
        float state[4] = {};
        float process(float in, float a, float k) noexcept;
    };

    float rate = 44100.0f;
    int countdown = 1;
    float burstScale = 1.0f;
    float noiseLow = 0.0f, noiseResonant = 0.0f, burstLow = 0.0f, burstResonant = 0.0f;
    float threshold = 0.003f, clickLow = 0.0f, clickResonant = 0.0f, resonance = 0.8f;
    float lowLevel = 1.0f, resonantLevel = 0.0f, maxInterval = 1000.0f;
    // The low-pass's coefficient follows its target at 10 Hz (coefficientSmoothing, per sample).
    float lowPassTarget = 0.5f, lowPassCoefficient = 0.5f, coefficientSmoothing = 0.0f, lowPass[2] = {};
    float stage = 0.5f, feedback = 0.0f;
    int burstCountdown = 0, burstLength = 0;
    float burstValue = 0.0f;
    Resonator left, right;
};

} // namespace Vantor::Q6Z::ModernAnalog
