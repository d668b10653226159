/*
 * Steps a phase through one cycle of 2π radians and reads simple waveforms from it. Each stepping
 * call sets the frequency first, because the step size it derives also sets the width of the edge
 * correction, then computes its output and advances last. init leaves the step at 0, and the next
 * stepping call fills it in.
 */
#include "dsp/instruments/drumsynth/drum/PolyBlepOscillator.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::Drum {

namespace {
constexpr float kBlepTwoPi = 6.28318530717958647692f;
constexpr float kBlepPi = 3.14159265358979323846f;
} // namespace

void PolyBlepOscillator::init(float newSampleRate, float startPhase) noexcept {
    sampleRate = newSampleRate;
    frequency = 440.0f;
    phase = kBlepTwoPi * startPhase;
    radiansPerHz = kBlepTwoPi / newSampleRate;
    increment = 0.0f;
}

void PolyBlepOscillator::setFrequency(float hz) noexcept {
    frequency = std::clamp(hz, 0.0f, 0.5f * sampleRate);
    increment = frequency * radiansPerHz;
}

void PolyBlepOscillator::advance(float* syncOut) noexcept {
    phase += increment;
    while (phase >= kBlepTwoPi) {
        // Clamping to half the sample rate keeps the step at or below π, so a phase already in
        // range wraps at most once. With phase 6.0 and step 1.0, 7.0 wraps to 0.717 and syncOut
        // gets 0.717. Without a wrap syncOut is left untouched, so the caller must preset it.
        phase -= kBlepTwoPi;
        if (syncOut != nullptr)
            *syncOut = phase / increment; // the part of this step that lay after the wrap
    }
}

float PolyBlepOscillator::phase01() const noexcept {
    return phase / kBlepTwoPi;
}
float PolyBlepOscillator::sawValue() const noexcept {
    return 2.0f * phase01() - 1.0f;
}
float PolyBlepOscillator::squareValue() const noexcept {
    return phase < kBlepPi ? 1.0f : -1.0f;
}
float PolyBlepOscillator::triangleValue() const noexcept {
    return 2.0f * (std::fabs(2.0f * phase01() - 1.0f) - 0.5f);
}

float PolyBlepOscillator::blepResidual(float t) const noexcept {
    const float dt = increment / kBlepTwoPi;
    // The residual runs from +1 just before the wrap to -1 just after it, so subtracting it brings
    // both sides of the sawtooth's jump to 0. At 0 Hz dt is 0, neither branch is taken and nothing
    // is divided by it.
    if (t < dt) {
        const float x = t / dt;
        return 2.0f * x - x * x - 1.0f;
    }
    if (t > 1.0f - dt) {
        const float x = (t - 1.0f) / dt;
        return x * x + 2.0f * x + 1.0f;
    }
    return 0.0f;
}

float PolyBlepOscillator::sawBlep(float hz) noexcept {
    setFrequency(hz);
    const float t = phase01();
    const float out = sawValue() - blepResidual(t);
    advance(nullptr);
    return out;
}

float PolyBlepOscillator::saw(float hz, float* syncOut) noexcept {
    setFrequency(hz);
    const float out = sawValue();
    advance(syncOut);
    return out;
}

float PolyBlepOscillator::squareBlep(float hz) noexcept {
    setFrequency(hz);
    const float t = phase01();
    float half = t + 0.5f;
    if (half >= 1.0f)
        half -= 1.0f;
    const float out = blepResidual(t) + squareValue() - blepResidual(half);
    advance(nullptr);
    return out;
}

float PolyBlepOscillator::triangle(float hz, float* syncOut) noexcept {
    setFrequency(hz);
    const float out = triangleValue();
    advance(syncOut);
    return out;
}

} // namespace Vantor::Q6Z::Drum
