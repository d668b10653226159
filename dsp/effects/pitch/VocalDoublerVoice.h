#pragma once
// Vantor::Q6Z::VocalDoublerVoice: one copy ("voice") of the vocal doubler. It reads the
// doubler's mono delay line through two heads. Head A moves by the voice's pitch offset b per
// sample: an "up" voice (b ≥ 0) reads faster than real time and its delay shrinks, a "down" voice
// (b ≤ 0) reads slower and its delay grows. When the delay leaves the region around the voice's
// wandering delay target, head B starts whole pitch periods of the input away and a smoothstep
// crossfade hands the output over from head A to head B. Once per block the voice draws new
// pitch and delay targets (every 400 ms and 200 ms) and glides its pitch offset.
//
// Threading: owned by one VocalDoubler and called only from its prepare, setParameter and
// process, on the processing thread; allocates, locks and throws nothing.

namespace Vantor::Q6Z {

// What the doubler's settings give its voices (copied by each voice where it needs them).
struct DoublerVoiceSettings {
    float up = 0.0f;              // 2^(p/12) − 1 for a pitch variation of p semitones
    float down = 0.0f;            // 2^(−p/12) − 1
    float timingVariation = 0.0f; // largest delay target, seconds
    float driftSmoothing = 1.0f;  // share of the way to a newly drawn pitch target
    float driftRange = 0.0f;      // how far past the full variation a drawn target may reach
    float rate = 44100.0f;
    float fadeStep = 0.0f;    // per sample of a 58 ms fade in or out
    float glideLength = 1.0f; // samples over which the pitch offset reaches a new target
};

// The doubler's line and detector as a voice reads them on one sample.
struct DoublerLine {
    // Positions 0 .. length hold audio written at descending positions; length + 1 and
    // length + 2 repeat positions 0 and 1.
    const float* samples = nullptr;
    int writePosition = 0;
    int length = 0;                 // N
    float period = 500.0f;          // last measured period of the input, samples
    float sinceCrossing = 500.0f;   // samples since the last upward zero crossing
    float crossfadeLength = 1.0f;   // samples of a head crossfade (58 ms)
    float minimumPeriod = 1.0f;     // 2 ms
    float shortestOvershoot = 0.0f; // 10 ms of samples
};

class VocalDoublerVoice {
public:
    // Voices 0, 1, 2, 3, 4, 5, 6, 7 (and on in groups of four) drift up, down, down, up, up, down,
    // down, up, so that each pair panned apart holds one of each.
    static bool driftsUp(int index) noexcept { return (((index + 1) >> 1) & 1) == 0; }

    void setSide(bool upwards) noexcept { up = upwards; }
    // The state after prepare: heads at 0, no crossfade, fully faded in, targets from the settings.
    void reset(const DoublerVoiceSettings& settings) noexcept;
    // Starts from an empty head at the next block and fades in over 58 ms.
    void requestRestart() noexcept { restart = true; }
    // Fades out over 58 ms; a voice whose restart is still pending never sounded and falls
    // silent at once (a fade-in would otherwise start after the fade-out was asked for).
    void startFadeOut(float step) noexcept {
        if (restart) {
            restart = false;
            fade = 0.0f;
            fadeStep = 0.0f;
            return;
        }
        fadeStep = -step;
    }
    void setGainTargets(float left, float right) noexcept {
        gainTargetLeft = left;
        gainTargetRight = right;
    }

    // Once per block of `frames`: the restart, new pitch and delay targets, the pitch glide.
    void beginBlock(int frames, const DoublerVoiceSettings& settings) noexcept;
    // One sample: adds the voice's panned, faded value to the sums.
    void render(const DoublerLine& line, float& sumLeft, float& sumRight) noexcept;

    bool isUp() const noexcept { return up; }
    bool restartPending() const noexcept { return restart; }
    float headA() const noexcept { return delayA; }
    float headB() const noexcept { return delayB; }
    float crossfadeStep() const noexcept { return crossStep; }
    float crossfadePosition() const noexcept { return crossPosition; }
    float pitchOffset() const noexcept { return offset; }
    float pitchTarget() const noexcept { return target; }
    float delayTarget() const noexcept { return delayTargetSamples; }
    float fadeLevel() const noexcept { return fade; }
    float fadeIncrement() const noexcept { return fadeStep; }
    float gainTargetL() const noexcept { return gainTargetLeft; }
    float gainTargetR() const noexcept { return gainTargetRight; }

private:
    float read(const DoublerLine& line, float delay) const noexcept;
    void forwardJump(const DoublerLine& line) noexcept;
    void startCrossfade(float length) noexcept;
    float renderUp(const DoublerLine& line) noexcept;
    float renderDown(const DoublerLine& line) noexcept;

    bool up = true;
    float target = 0.0f;
    float timingVariation = 0.0f;
    float delayTargetSamples = 0.0f;
    float gainTargetLeft = 1.0f, gainTargetRight = 1.0f;
    float gainLeft = 1.0f, gainRight = 1.0f;
    bool restart = false;
    float fadeStep = 0.0f;
    float offset = 0.0f; // the pitch offset b of the current block
    float delayA = 0.0f, delayB = 0.0f;
    float crossStep = 0.0f;
    float crossPosition = 1.0f;
    int delayInterval = 1, delayCounter = 0;
    int pitchInterval = 1, pitchCounter = 0;
    float fade = 1.0f;
};

} // namespace Vantor::Q6Z
