#pragma once
// Vantor::Q6Z::MiniClone::Envelope: the monosynth's attack / decay / sustain / release envelope.
// Each stage approaches its target along a curve: the output is target - increment x remaining,
// and after every sample the increment is multiplied by the stage's curve factor, so a factor
// below 1 bends the straight line into an exponential-like approach that still lands on the
// target when the stage ends. A stage ends when `remaining` falls below 0; after the release a
// 64-sample straight ramp to 0 follows and the envelope reports `finished` once the release ended
// below 1e-4.
//
// Threading: a plain value record inside a voice; used by the thread that renders the voice.
//
// Implementation files: MiniCloneEnvelope.cpp

#include <cstdint>

namespace Vantor::Q6Z::MiniClone {

struct EnvelopeSettings {
    float attackSeconds = 0.001f;
    float sustainLevel = 1.0f;
    float decaySeconds = 0.001f;
    float releaseSeconds = 0.001f;
    float attackCurve = 0.95f;
    float decayCurve = 0.95f;
    float releaseCurve = 0.95f;
};

struct Envelope {
    enum Stage : int32_t { kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3 };

    float level = 0.0f;
    float target = 0.0f;
    float increment = 0.0f;
    float curve = 1.0f;
    int64_t remaining = 0;
    int32_t stage = kAttack;
    int64_t attackSamples = 0;
    int64_t decaySamples = 0;
    int64_t sustainSamples = 0; // nothing sets it
    int64_t releaseSamples = 0;
    float sustainLevel = 1.0f;
    float attackCurve = 0.95f;
    float decayCurve = 0.95f;
    float releaseCurve = 0.95f;
    uint8_t gate = 0;
    uint8_t finished = 0;

    void start(const EnvelopeSettings& settings, float sampleRate) noexcept;
    // Changes a stage's length in samples; a running stage keeps its end point and its shape.
    void setStageTime(int32_t stageIndex, int64_t samples) noexcept;
    void setSustain(float level) noexcept;
    void nextStage() noexcept;
    void release() noexcept;
    void fastRelease(int64_t samples) noexcept;

    float step() noexcept {
        const float value = target - increment * static_cast<float>(remaining);
        increment *= curve;
        --remaining;
        level = value;
        if (remaining < 0)
            nextStage();
        return value;
    }

    // Fills `out` with `frames` samples; once finished the rest is 0.
    void render(float* out, int frames) noexcept;
};

} // namespace Vantor::Q6Z::MiniClone
