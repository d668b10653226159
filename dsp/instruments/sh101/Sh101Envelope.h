#pragma once
// Vantor::Q6Z::SH101::Sh101Envelope (Sh101::Envelope): the SH101's ADSR segment envelope. Each
// stage of n samples moves from its start value v to its target t as t - remaining x step x
// curve^j, so it starts at v, reaches t exactly after n + 1 samples and, with a curve below 1,
// moves faster at first. Stage times can change while a stage runs: the rest of the running
// stage is rescaled. The sustain entries of the time and curve arrays are kept (unused) so the
// stages stay numbered 0 attack, 1 decay, 2 sustain, 3 release.
//
// Threading: a plain value object owned by one voice, used on the synth's audio thread only.

#include <cstdint>

namespace Vantor::Q6Z::SH101 {

struct Sh101EnvelopeSettings {
    float attackSeconds = 0.0f;
    float sustain = 1.0f;
    float decaySeconds = 0.0f;
    float releaseSeconds = 0.0f;
};

class Sh101Envelope {
public:
    enum Stage : int32_t { kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3 };

    void setTimes(const Sh101EnvelopeSettings& settings, float sampleRate, float secondsPerSample) noexcept;
    void start(bool keepLevel) noexcept;
    void retrigger() noexcept;
    void release(bool keepGate) noexcept;
    void fadeOut(int64_t samples) noexcept;
    void setStageTime(int stage, int64_t samples) noexcept;
    void setSustainLevel(float level) noexcept;
    void renderBlock(float* out, int n) noexcept;
    void nextStage() noexcept;

    // The default curve of a stage, and the curve of a stage of n samples.
    static float defaultCurve(int stage) noexcept;
    static float curveFor(int stage, int64_t n) noexcept;

    float value = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    float curve = 1.0f;
    int64_t remaining = 0;
    int32_t stage = kRelease;
    float offset = 0.0f;
    float offsetDecay = 0.98f;
    int64_t stageTimes[4] = {};
    float stageCurves[4] = {0.99f, 0.975f, 1.0f, 0.975f};
    float sustain = 1.0f;
    bool gated = false;
    bool finished = true;
};

} // namespace Vantor::Q6Z::SH101
