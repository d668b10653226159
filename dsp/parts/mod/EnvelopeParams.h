#pragma once
// Vantor::Q6Z::EnvelopeParams: the settings of one multi-stage envelope of the library's
// instruments (initial level, attack, hold, decay, sustain with an optional slope, release and a
// quick release), each stage with time, time velocity, curve and level; velocity and key
// scaling; a change counter that voices compare. Times are normalised and become seconds on the
// 100-second envelope-time curve (the delay on the 5-second one). Parameter indices outside the
// table store nothing (the counter still moves).
//
// Threading: owned by one instrument, changed and read on its processing thread.

#include <cstdint>

namespace Vantor::Q6Z {

class EnvelopeParams {
public:
    enum Stage { kAttack, kHold, kDecay, kSustainSlope, kRelease, kQuickRelease, kStages };
    struct StageBlock {
        float time;
        float timeVelocity;
        float curve;
        float level;
    };

    EnvelopeParams() = default;
    virtual ~EnvelopeParams();

    // Stores the field of `index` from the normalised x; returns the stored value.
    float setParameter(int index, float x) noexcept;
    void setSampleRate(float rate) noexcept { sampleRate = rate; }
    void setSyncScale(float scale) noexcept { syncScale = scale; }
    // A normalised minimum for the next stage length computed (used once).
    void setMinimumTime(float x) noexcept { pendingMinimum = x; }
    // max(x, pending minimum) limited to 1 on the 100-second curve, in samples; clears the minimum.
    float timeInSamples(float x) noexcept;
    // The pending minimum, cleared (used once per stage length).
    float takeMinimumTime() noexcept;

    int32_t changeCounter = 1;
    float sampleRate = 44100.0f;
    bool tempoSync = false;
    float syncScale = 1.0f;
    StageBlock blocks[kStages] = {{0.0f, 0.0f, 0.5f, 1.0f},  {0.0f, 0.0f, 0.0f, 1.0f}, {0.5f, 0.0f, 0.0f, 0.5f},
                                  {0.0f, 0.0f, 0.0f, -1.0f}, {0.1f, 0.0f, 0.0f, 0.0f}, {0.05f, 0.0f, 0.0f, 0.0f}};
    float initialLevel = 0.0f;
    // The owner sets it (index 12); full level until then.
    float sustainLevel = 1.0f;
    float sustainVelocity = 0.0f;
    float keyTracking = 0.0f;
    float releaseKeyTracking = 0.0f;
    float delaySamples = 0.0f;
    float velocityExponent = -2.7631f;
    float velocityMinimum = 0.0631f;
    int32_t velocityMode = 2;
    float pendingMinimum = 0.0f;
};

} // namespace Vantor::Q6Z
