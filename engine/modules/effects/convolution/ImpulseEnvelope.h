#pragma once
// Dvk::Conv::ImpulseEnvelope: the attack-hold-decay-sustain-release envelope that shapes an
// impulse response, one value per impulse sample. Stage lengths are in samples; a stage of
// length 0 is skipped at once (its target reached). Within a stage of length m the k-th sample
// (k = 1 .. m) sits at x = k / m and moves from the stage's start value towards its target
// along `variableShaper(x, curve)`: the attack with the attack curve, hold with none, decay and
// release with the decay-and-release curve. The sustain stage holds the sustain level until
// `noteOff`; the finished envelope gives 0.
//
// Threading: one thread at a time (impulse processing, off the audio thread).

#include <cstdint>

namespace Dvk::Conv {

// (1 - c) x + c g(g(x)), g(t) = t^3 - 3t^2 + 3t: g(g(x)) = 1 - (1 - x)^9, so c = 0 is linear
// and c = 1 rises fast and settles late.
float variableShaper(float x, float curve) noexcept;

class ImpulseEnvelope {
public:
    enum Stage : int32_t { kAttack = 0, kHold, kDecay, kSustain, kRelease, kFinished };

    struct Shape {
        int32_t attack = 0;
        int32_t hold = 0;
        int32_t decay = 0;
        float sustain = 1.0f;
        int32_t release = 0;
        float attackCurve = 0.0f;
        float decayCurve = 0.0f; // decay and release
    };

    explicit ImpulseEnvelope(const Shape& shape) noexcept : shape(shape) {}

    // Stage 0 from 0 towards 1 (stages of length 0 skipped).
    void start() noexcept;
    // The release from the current value (finished at once without a release length).
    void noteOff() noexcept;
    float next() noexcept;
    Stage getStage() const noexcept { return stage; }

private:
    void enter(Stage next, float from) noexcept;

    Shape shape;
    Stage stage = kFinished;
    float startValue = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    float value = 0.0f;
    float curve = 0.0f;
    int32_t remaining = 0;
};

} // namespace Dvk::Conv
