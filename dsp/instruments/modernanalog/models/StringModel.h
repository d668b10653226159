#pragma once
// ModernAnalogV2's "Physical" oscillator model: a triangle and noise exciter through two
// state-variable filters, bursting into a string (a 1024-sample delay line with an in-loop
// damping filter, optional dispersion all-pass, DC blocker and gain limiter). Periods longer
// than 1020 samples run the string slower than the sample rate and interpolate its output;
// periods below 4 samples are held at 4. Controls are recomputed every 8 samples.
//
// Threading: a plain value owned by one oscillator on the rendering thread.

#include "dsp/instruments/modernanalog/models/OscModelHelpers.h"

namespace Vantor::Q6Z::ModernAnalog {

class StringModel {
public:
    static constexpr int kLineLength = 1024;
    static constexpr int kAllpassLength = 256;

    void init(float rate) noexcept;
    void update(bool reset, const float* p, float keyFrequency) noexcept;
    float render(float frequency) noexcept;

    float period() const noexcept { return periodTarget; }
    float stepIncrement() const noexcept { return step; }
    float limiterGain() const noexcept { return limiter; }
    // One string step with the excitation pair (exposed for the limiter's tests).
    float stringStep(float a, float b) noexcept;
    static float tuningFactor(float s) noexcept;
    // One limiter step for a string sample of magnitude m: toward 1/m with `attack` while the
    // gain is above it (else `release`), toward 1 with `release` when m ≤ 1.
    static float limiterStep(float gain, float m, float attack, float release) noexcept;

private:
    struct Svf {
        float g = 0.0f, k = 1.0f, d = 1.0f, s1 = 0.0f, s2 = 0.0f;
        float lowPass(float in) noexcept;
    };
    void tune(float brightness, float x) noexcept;

    float rate = 44100.0f;
    int countdown = 1;
    float smoothing = 0.0f;
    float brightness = 0.0f, brightnessTarget = 0.0f, exciterRatio = 1.0f, exciterTarget = 1.0f;
    float filterRatio = 1.0f, noiseMix = 0.0f, noiseWeight = 0.0f, triangleWeight = 0.0f;
    CornerTriangle exciter;
    float exciterIncrement = 0.01f;
    Svf filter1, filter2, loop;
    bool refresh = true;
    int burst = 0;
    float envelope = 1.0f;
    float lowPassMix = 1.0f, tuning = 1.0f;
    // The string.
    float line[kLineLength] = {};
    float allpass[kAllpassLength] = {};
    int write = 0, allpassIndex = 0;
    float length = 100.0f, lengthSmoothing = 0.0f, periodTarget = 100.0f;
    float allpassLength = 0.0f, allpassCoefficient = 0.0f, readOffset = 0.0f;
    float dcState = 0.0f, dcCoefficient = 0.0f;
    float limiter = 1.0f, limiterRelease = 0.0f, limiterAttack = 0.0f;
    float step = 1.0f, accumulator = 0.0f, previous = 0.0f, last = 0.0f;
    bool first = true;
};

} // namespace Vantor::Q6Z::ModernAnalog
