#pragma once
// Vantor::Q6Z::Pumper: tempo-synchronised pumping. On every grid point of the chosen note
// division the gain ducks to the depth level along an attack curve, holds, and releases along a
// shaped curve back to unity, like a compressor keyed by a kick on every grid step.
//
// The grid is read from the stream's song position at buffer index 0 of each call plus the
// frame's index, so the owner must advance the position with every rendered frame.
//
// Threading: process, update and setParameter run on the audio thread; prepare while not
// processing. The two properties are plain values read for a display.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class Pumper : public Q6Effect {
public:
    enum Parameter { kDepth, kAttackTime, kHoldTime, kReleaseTime, kReleaseShape, kShift, kSpeed, kNumParameters };

    Pumper(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Pumper() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    float getGain() const noexcept { return gain; }

private:
    enum Stage : int64_t { kAttack, kHold, kRelease, kIdle };

    void applyParameter(int64_t index, float x) noexcept;
    // Samples from buffer index `frame` to the next grid point (at least 1).
    int64_t gridDistance(int frame) const noexcept;
    void trigger() noexcept;
    float shapeValue() noexcept;
    void advancePhase() noexcept;

    float rate = 44100.0f;
    float baseLevel = 1.0f;
    float depthLevel = 1.0f;
    float increments[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // attack, hold, release, idle (always 0)
    int64_t stage = kIdle;
    float phase = 1.0f;
    float gain = 1.0f;
    float span = 1.0f;
    float releaseExponent = 1.0f;
    float curveConstant = 43.70869f; // ln 0.01 / ln 0.9
    float holdLevel = 0.01f;
    int64_t samplesToGrid = 22050;
    float samplesPerBeat = 22050.0f;
    float beatsPerSecond = 2.0f;
    float triggersPerBeat = 1.0f;
    int64_t changeCounter = 0;
    float timeSinceTrigger = 0.0f;
    float releaseStart = 0.0f;
    float releaseInitial = 0.0099999886f;
    float releaseTarget = 0.0f;
    float releaseSubPhase = 0.0f;
    float shape = 1.0f;
    float logPoint9 = -0.1053605f;
    float triggerOffsetMs = 0.0f;
    int32_t samplesSinceTrigger = 10000000;
};

} // namespace Vantor::Q6Z
