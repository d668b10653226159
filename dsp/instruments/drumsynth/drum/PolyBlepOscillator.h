#pragma once
// Vantor::Q6Z::Drum::PolyBlepOscillator: a phase accumulator in radians (0..2π) with sawtooth,
// square and triangle outputs, polynomial band-limiting (poly-BLEP) for the sawtooth and the
// square, and the wrap position for hard sync. Each stepping call clamps the frequency to
// 0..sampleRate / 2, returns the waveform at the phase before the step, then advances.
//
// Threading: a plain value owned by one voice, touched only by the rendering thread; nothing
// allocates, locks or throws.

namespace Vantor::Q6Z::Drum {

class PolyBlepOscillator {
public:
    void init(float newSampleRate, float startPhase) noexcept;

    float sawBlep(float frequency) noexcept;
    float saw(float frequency, float* syncOut) noexcept;
    float squareBlep(float frequency) noexcept;
    float triangle(float frequency, float* syncOut) noexcept;

    float sawValue() const noexcept;
    float squareValue() const noexcept;
    float triangleValue() const noexcept;
    float phase01() const noexcept;
    // The poly-BLEP correction at t (0..1 of a cycle), with dt = increment / 2π.
    float blepResidual(float t) const noexcept;

    float frequency = 440.0f;
    float phase = 0.0f;
    float sampleRate = 44100.0f;
    float increment = 0.0f;
    float radiansPerHz = 0.0f;

private:
    void setFrequency(float hz) noexcept;
    void advance(float* syncOut) noexcept;
};

} // namespace Vantor::Q6Z::Drum
