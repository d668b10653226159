#pragma once
// ModernAnalogV2's "Poly-Saw" and "Poly-Square" oscillator models: 2..6 (saw) or 2..4 (square)
// drifting, windowed voices spread over octave ranks and panned left and right; the voice count
// is fixed at each reset. Voice controls are recomputed every 4 samples.
//
// Threading: a plain value owned by one oscillator on the rendering thread.

namespace Vantor::Q6Z::ModernAnalog {

class PolyOscModel {
public:
    static constexpr int kMaxVoices = 8;

    void init(float rate) noexcept;
    void update(bool reset, const float* p, bool square) noexcept;
    float render(float frequency, float& extraLeft, float& extraRight) noexcept;

    int voiceCount() const noexcept { return count; }
    float ratio(int i) const noexcept { return ratios[i]; }

private:
    struct Voice {
        float pos = 0.0f, multiplier = 1.0f;
        float driftValue = 0.0f, driftSlope = 1.0f, driftPhase = 1.0f, driftFactor = 0.0f;
        float window = 0.5f, previousShape = 0.0f, windowDecay = 0.0f;
        float phase = 0.0f, pending = 0.0f, increment = 0.01f, amplitude = 0.0f;
        bool high = false;
    };
    void control(Voice& v, float x, float shape, float q) noexcept;

    float rate = 44100.0f;
    bool square = false;
    bool first = true;
    int count = 2;
    int countdown = 1;
    float normalisation = 0.5f;
    float gainTarget = 0.5f, gain = 1.0f, gainCoefficient = 0.0f;
    float driftRate = 0.0f, driftDepth = 0.0f, shapeValue = 0.25f;
    float slowCoefficient = 0.0f, fastCoefficient = 0.0f;
    float ratios[kMaxVoices] = {};
    Voice voices[kMaxVoices];
};

} // namespace Vantor::Q6Z::ModernAnalog
