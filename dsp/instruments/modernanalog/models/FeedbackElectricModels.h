#pragma once
// Two of ModernAnalogV2's oscillator models: "Feedback" (a triangle/saw/pulse blend feeding two
// 4000-sample delay lines, one tuned to the note, with damping, DC removal and feedback; what
// enters line 2 is clipped to ±0.5) and "Electric" (two polynomial partials through a magnetic
// pickup model, the second partial fading out between 6 and 20 kHz).
//
// Threading: plain values owned by one oscillator on the rendering thread.

#include "dsp/instruments/modernanalog/models/OscModelHelpers.h"

namespace Vantor::Q6Z::ModernAnalog {

class FeedbackModel {
public:
    static constexpr int kLength = 4000;

    void init(float rate, float startPhase) noexcept;
    void update(bool reset, const float* p) noexcept;
    float render(float frequency) noexcept;

    // The largest magnitude written into line 2 since init.
    float line2Peak() const noexcept { return peak; }

private:
    struct Line {
        float data[kLength + 1] = {};
        int write = 0;
        int oldRead = 100, newRead = 100;
        float oldFraction = 0.0f, newFraction = 0.0f;
        float read(int at, float fraction) const noexcept;
        void push(float x) noexcept;
    };

    float rate = 44100.0f;
    float sawPhase = 0.0f, sawPending = 0.0f;
    float pulsePhase = 0.0f, pulsePending = 0.0f;
    bool pulseHigh = false;
    CornerTriangle triangle;
    Line line1, line2;
    float fade = 1.0f, fadeStep = 1.0f / 32.0f;
    float dc = 0.0f, damping = 0.0f;
    float dcCoefficient = 0.0f, feedbackCoefficient = 0.0f, dampingCoefficient = 0.0f;
    float feedback = 0.0f, feedbackTarget = 0.0f;
    float triangleWeight = 1.0f, sawWeight = 0.0f, pulseWeight = 0.0f, width = 0.5f;
    float tune = 0.0f, fixedDelay = 100.0f, tracking = 0.0f;
    bool recompute = true, first = true;
    float peak = 0.0f;
};

class ElectricModel {
public:
    void init(float rate) noexcept;
    void update(bool reset, const float* p, float keyFrequency) noexcept;
    float render(float frequency) noexcept;

    float secondLevelTarget() const noexcept { return second.target; }

private:
    struct Smoothed {
        float target = 0.0f, current = 0.0f;
    };
    float rate = 44100.0f;
    float smoothing = 0.0f, filterCoefficient = 0.0f;
    int countdown = 1;
    Smoothed level, second, pickup[4];
    float numeratorA = 0.0f, numeratorB = 0.0f, ratio = 1.0f;
    float phase1 = 0.0f, phase2 = 0.0f, state = 0.0f;
};

} // namespace Vantor::Q6Z::ModernAnalog
