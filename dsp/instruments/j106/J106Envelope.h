#pragma once
// Vantor::Q6Z::J106::J106Envelope (J106::Envelope) and its settings: the J106 voice's segment
// envelope. A segment runs from the level to a target over R samples: each sample is
// target - R × h, after which R falls by one and h is multiplied by the curve factor g, so the
// last sample of a segment is exactly its target whatever the curve. Stages: 0 attack, 1 decay,
// 2 sustain (a very long segment), 3 release; a release that has ended below 1e-5 finishes the
// envelope. Zero lengths jump to the target.
//
// Threading: owned by one voice, used on the synth's audio thread only.

#include <cstdint>

namespace Vantor::Q6Z::J106 {

struct J106EnvelopeSettings {
    float attack = 0.0f; // seconds
    float sustain = 1.0f;
    float decay = 0.0f;   // seconds
    float release = 0.0f; // seconds
    float attackCurve = 0.99f;
    float decayCurve = 0.975f;
    float releaseCurve = 0.975f;
};

class J106Envelope {
public:
    // Per-sample curve factor of a segment of `length` samples for the curve c.
    static float curveFactor(int64_t length, float c) noexcept;

    void start(const J106EnvelopeSettings& settings, bool retrigger, float sampleRate) noexcept;
    void release() noexcept;
    void fadeOut(int64_t samples) noexcept;
    // A new length for a stage (0 attack, 1 decay, 3 release); a running stage is re-timed.
    void setStageTime(int stage, int64_t length) noexcept;
    void setSustainLevel(float s) noexcept;
    void setSegment(float target, int64_t samples, float curve) noexcept;
    // Writes `frames` levels; after the envelope finishes the rest are 0.
    void render(float* out, int frames) noexcept;

    float getLevel() const noexcept { return level; }
    int getStage() const noexcept { return stage; }
    bool isFinished() const noexcept { return finished; }
    bool isActive() const noexcept { return active; }

private:
    void nextStage() noexcept;
    void retime(int64_t newRemaining) noexcept;
    int64_t& lengthOf(int s) noexcept { return s == 0 ? attackLength : (s == 1 ? decayLength : releaseLength); }

    float level = 0.0f;
    float target = 0.0f;
    float increment = 0.0f;
    float curve = 1.0f;
    int64_t remaining = -1;
    int stage = 3;
    int64_t attackLength = 0, decayLength = 0, releaseLength = 0;
    float sustain = 1.0f;
    float attackCurve = 0.99f, decayCurve = 0.975f, releaseCurve = 0.975f;
    bool active = false;
    bool finished = true;
};

} // namespace Vantor::Q6Z::J106
