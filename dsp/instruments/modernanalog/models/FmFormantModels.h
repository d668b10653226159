#pragma once
// Two of ModernAnalogV2's oscillator models that smooth their controls every sample and run at
// the oscillator's rate times half its oversampling: "3 OP FM" (two sine modulators with output
// feedback phase-modulating a sine carrier, its depth falling over the 40 semitones above a
// 500 Hz key) and "Formant" (a hard-synced windowed formant oscillator with a DC tracker).
//
// Threading: plain values owned by one oscillator on the rendering thread.

#include <cstdint>

namespace Vantor::Q6Z::ModernAnalog {

class FmModel {
public:
    void init(float rate, float startPhase) noexcept;
    void update(bool reset, const float* p, float keyFrequency) noexcept;
    float render(float frequency) noexcept;

    // The depth scale the key frequency gave at the last reset.
    float depthScale() const noexcept { return scale; }
    static float mapRatio(float x) noexcept;

private:
    struct Target {
        float target = 0.0f, current = 0.0f;
    };
    float rate = 44100.0f;
    uint32_t carrier = 0, modulator1 = 0, modulator2 = 0;
    float feedbackState = 0.0f;
    float smoothing = 0.0f, feedbackCoefficient = 0.0f;
    float scale = 1.0f, fixed1 = 20.0f, fixed2 = 80.0f, tracking = 1.0f;
    Target ratio1, ratio2, index1, index2, feedback;
};

class FormantModel {
public:
    void init(float rate, float startPhase) noexcept;
    void update(bool reset, const float* p) noexcept;
    float render(float frequency) noexcept;

    // The increments of the last sync core step, after their clamps.
    float lastMasterIncrement() const noexcept { return masterIncrement; }
    float lastFormantIncrement() const noexcept { return formantIncrement; }

private:
    struct Shapes {
        float d = 0.0f, e = 0.0f, a = 0.0f;
    };
    float shape(float n, float l, float c, const Shapes& s) const noexcept;
    float core(float x, float b) noexcept;

    float rate = 44100.0f;
    float notePhase = 0.0f, doublePhase = 0.0f, formantPhase = 0.0f;
    float pending = 0.0f, increment = 0.0f;
    bool take = true;
    Shapes previous, current, target;
    float ratio = 1.0f, ratioTarget = 1.0f, fixedInc = 0.0f, fixedTarget = 0.0f, track = 0.0f, trackTarget = 0.0f;
    float decay = 1.0f;
    float smoothing = 0.0f, dcCoefficient = 0.0f, dc = 0.0f;
    float masterIncrement = 0.0f, formantIncrement = 0.0f;
};

} // namespace Vantor::Q6Z::ModernAnalog
