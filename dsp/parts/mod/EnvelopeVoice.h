#pragma once
// Vantor::Q6Z::EnvelopeVoice: the running state of one EnvelopeParams envelope for one note.
// Stages: 0 attack → 1 hold (skipped at time 0) → 2 decay → 3 sustain (holding, or sliding to
// 0 or 1) → on release 4 release, or 5 quick release when forced → 6 finished. Each stage is a
// phase falling from 1 to 0 by phase = phase × multiplier + increment (straight at curve 0.5,
// exponentially bent otherwise); the level is target + distance × phase.
//
// Threading: a plain object used on its owner's processing thread.

#include <cstdint>

namespace Vantor::Q6Z {

class EnvelopeParams;

class EnvelopeVoice {
public:
    static constexpr int kFinished = 6;

    // Starts (or restarts) from the initial level × velocity gain; returns the first level.
    float start(EnvelopeParams& params, float velocity, float key) noexcept;
    void enterStage(int stage) noexcept;
    // Ignored while held unless forced; forced releases use the quick-release stage.
    void release(bool force) noexcept;
    void setHold() noexcept { hold = true; }
    // Takes up a change of the params (by their change counter).
    void update() noexcept;
    // Recomputes the running segment even without a change.
    void refresh() noexcept;
    // One sample of the owner's contract (the delay left aside): advances the phase, moves on
    // to the next stage when it falls below 0 (holding at 0 in the sustain stage), returns the level.
    float tick() noexcept;

    float level() const noexcept { return target + distance * phase; }
    int stage() const noexcept { return stageIndex; }
    float velocityGain() const noexcept { return gain; }
    float multiplier() const noexcept { return phaseMultiplier; }
    float increment() const noexcept { return phaseIncrement; }
    float delaySamples() const noexcept { return delay; }

    float offsets[6] = {};

private:
    // Samples of stage block `block` for stage offset `offsetStage`; `useSync` applies the sync scale.
    float stageLength(int block, int offsetStage, bool useSync, float* rawTime = nullptr) noexcept;
    void setSegment(float length, float curve) noexcept;
    float stageTarget(int stage) const noexcept;
    void releasePath(int stage) noexcept;
    void finish() noexcept;

    float gate = 0.0f;
    float phase = 1.0f;
    float phaseMultiplier = 1.0f;
    float phaseIncrement = 0.0f;
    float target = 0.0f;
    float distance = 0.0f;
    float clearedAtStart = 0.0f;
    float gain = 0.0f;
    float timeScale = 0.0f;
    float v1 = 0.0f;
    float keyValue = 0.0f;
    bool hold = false;
    float delay = 0.0f;
    int32_t stageIndex = kFinished;
    EnvelopeParams* params = nullptr;
    int32_t seen = 0;
};

} // namespace Vantor::Q6Z
