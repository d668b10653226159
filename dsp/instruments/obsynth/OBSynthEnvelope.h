#pragma once
// Vantor::Q6Z::OBSynth::OBSynthEnvelope: the OBSynth voice's envelope generator (three per voice: amp,
// filter, Env3). Stages delay, attack, decay, sustain and release in one of three modes (0
// ADSR/DADSR, 1 LOOP, 2 ONE-SHOT); every segment follows one of two curves (model 0 "OB8":
// p(2 - p), model 1 "OBX": 3p^2 - 2p^3). Time runs in voice samples; a whole block is rendered
// at once. A segment of length L yields L + 1 values, curve(0)..curve(1); release and stop fall
// from the final value of the last rendered block.
//
// Threading: plain data of one voice, used on the synth's audio thread only.

#include <cstdint>

namespace Vantor::Q6Z::OBSynth {

// What the voice hands the generator (seconds, level 0..1).
struct OBSynthEnvelopeTimes {
    int32_t mode = 0;
    float delay = 0.0f;
    float attack = 0.0f;
    float sustain = 1.0f;
    float decay = 0.0f;
    float release = 0.0f;
    float timeScale = 1.0f;
    int32_t syncIndex = 0;
};

class OBSynthEnvelope {
public:
    enum Stage { kDelay, kAttack, kDecay, kSustain, kRelease };
    enum Mode { kAdsr, kLoop, kOneShot };

    // New lengths (seconds x time scale x rate, truncated), sustain and mode; the running
    // segment keeps its position and ends after its new length (at least one more sample).
    void setTimes(const OBSynthEnvelopeTimes& times, float rate) noexcept;
    void start() noexcept;
    void renderBlock(float* buffer, int n) noexcept;
    void release() noexcept;
    // Falls to 0 over `length` voice samples (the release length when 0), in every mode.
    void stop(int64_t length) noexcept;

    static float curve(int model, float p) noexcept;

    int model = 1;
    float x = 0.0f;
    float xEnd = 1.0f;
    float step = 0.0f;
    int64_t remaining = -1;
    int stage = kDelay;
    int mode = kAdsr;
    int64_t lengths[5] = {0, 0, 0, 0, 0};
    float sustain = 1.0f;
    bool looping = false;
    bool done = true; // nothing sounds before the first start
    float scale = 0.0f;
    float offset = 0.0f;
    float last = 0.0f;

private:
    void enter(int64_t length) noexcept;
    void enterFirstStage() noexcept;
    void next() noexcept;
};

} // namespace Vantor::Q6Z::OBSynth
