#pragma once
// Vantor::Q6Z::Granular::GranularEnvelope: the granular voice's five-stage envelope (delay,
// attack, decay, sustain, release) in three modes: 0 "ADSR"/"DADSR" holds the sustain until the
// note-off, 1 "LOOP" cycles delay-attack-decay-release while the key is held, 2 "ONE-SHOT" runs
// once whatever the key does. Stages move a linear value along straight segments counted in
// units (samples for the amplitude envelope, control ticks for the others); the output bends the
// linear value with each stage's curve.
//
// A segment's value is target − units left × step, so a length change can stretch a running
// segment without a jump.
//
// Threading: part of a voice, touched only on the synth's audio thread.

#include <cstdint>

namespace Vantor::Q6Z::Granular {

struct GranularEnvelopeSettings {
    int32_t mode = 0;
    float delay = 0.0f; // seconds
    float attack = 0.001f;
    float sustain = 1.0f;
    float decay = 0.001f;
    float release = 0.0f;
    float attackCurve = 0.5f;
    float decayCurve = 0.5f;
    float releaseCurve = 0.5f;
    float timeScale = 1.0f;
    int32_t tempoSync = 0;
};

class GranularEnvelope {
public:
    enum Stage { kDelay, kAttack, kDecay, kSustain, kRelease };
    enum Mode { kHold, kLoop, kOneShot };

    // Lengths for `rate` units per second; a running delay, attack, decay or release segment
    // whose length changes is stretched.
    void apply(const GranularEnvelopeSettings& s, float rate) noexcept;
    void start(const GranularEnvelopeSettings& s, float rate) noexcept;
    // Note-off (nothing in "ONE-SHOT" mode).
    void release() noexcept;
    // Fast release over `units` (the amplitude envelope's 50 ms steal).
    void stop(int64_t units) noexcept;
    // One unit: the output value.
    float next() noexcept;
    // Fills out[0..n-1] with the next n values, each the one next() gives (one loop, the
    // stages' outputs inlined).
    void fill(float* out, int n) noexcept;
    // The release starts from the level reached: kept by the caller once per evaluated span.
    void holdReleaseLevel(float output) noexcept {
        if (stage >= kAttack && stage <= kSustain)
            releaseLevel = output;
    }

    float linearValue() const noexcept { return value; }
    int stageNow() const noexcept { return stage; }
    bool isFinished() const noexcept { return finished; }
    int64_t unitsLeft() const noexcept { return units; }
    int64_t lengthOf(int which) const noexcept;

private:
    // next() and output() themselves, inlined into fill's loop.
    float advance() noexcept;
    float outputNow() const noexcept;
    void beginAttack() noexcept;
    void beginRelease(float from) noexcept;
    void nextStage() noexcept;
    float output() const noexcept;

    float value = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int64_t units = 0;
    int32_t stage = kDelay;
    int32_t mode = kHold;
    int64_t delayLength = 0, attackLength = 0, decayLength = 0, releaseLength = 0;
    float sustain = 1.0f;
    float attackCurve = 0.5f, decayCurve = 0.5f, releaseCurve = 0.5f;
    float releaseLevel = 0.0f;
    bool held = false;
    bool finished = false;
};

// f_c(x) = x(2 − x) + c·x(x − 1), applied twice.
float granularCurve(float x, float c) noexcept;

} // namespace Vantor::Q6Z::Granular
