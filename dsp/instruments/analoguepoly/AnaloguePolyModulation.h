#pragma once
// Vantor::Q6Z modulation pieces of the analogue polysynth, all stepped at the voice's control
// tick (one tick about every millisecond):
// - AnaloguePolyDrift: the slow random "Drift" shape (a deterministic target sequence with
//   linear steps between targets);
// - AnaloguePolyFade: the per-voice LFO depth fade (in, out or none);
// - AnaloguePolyLfo: one LFO of a voice, or the synth-wide LFO new voices take their phase from;
// - AnaloguePolyEnv3: the one-shot "Env 3" (start, hold slope, release slope).
// Shapes work on a phase c in -1..1 (one cycle is a span of 2).
//
// Threading: plain values owned by the synth or by one voice; stepped on the processing thread
// only. Nothing allocates or locks.

#include <cstdint>

namespace Vantor::Q6Z::AnaloguePoly {

inline constexpr int kAnaloguePolyNoiseSize = 512;
inline constexpr int kAnaloguePolySyncCount = 20;

// Beats per cycle of sync division `index` (clamped to 0..19): 8 for "8/4" down to 0.125 for "1/32".
float analoguePolySyncBeats(int index) noexcept;
// The sync index a rate value picks: min(int(19 r + 0.5), 19), r clamped to 0..1.
int analoguePolySyncIndex(float r) noexcept;
// Drift target for counter c (0..1).
float analoguePolyDriftTarget(float counter) noexcept;
// Drift interval in ticks for a rate value r and sample rate: int(rate x 500 / 44100 x (1 - r)^3 + 20).
int analoguePolyDriftInterval(float r, float sampleRate) noexcept;
// The value of shape 0..5 at phase c; S & H reads `noise` (the synth's table) at `noiseIndex`.
float analoguePolyShape(int shape, float c, const float* noise, int noiseIndex) noexcept;

struct AnaloguePolyDrift {
    int32_t intervalCountdown = 0;
    float target = 0.0f;
    float previous = 0.0f;
    float counter = 0.0f;
    // One tick with interval n; answers the value -1..1.
    float tick(int interval) noexcept;
};

struct AnaloguePolyFade {
    bool active = false;
    float factor = 1.0f;
    float step = 0.0f;
    float target = 1.0f;
    // Fade value x: above 0.505 a fade-in over (x - 0.5) x 40 s, below 0.495 a fade-out over
    // 80 x^2 s, else none. Steps are per millisecond tick.
    void start(float x) noexcept;
    void tick() noexcept;
};

struct AnaloguePolyLfoSettings {
    float rateValue = 0.524f; // normalised rate row
    bool synced = false;
    int32_t shape = 0;
    float tempo = 120.0f;
    float sampleRate = 44100.0f;
    // The control tick's true length in seconds: int(0.001 x rate) samples / rate. Rates step
    // by it rather than by a nominal millisecond, so a voice's LFO keeps the synth-wide LFO's
    // (and the host tempo's) rate at rates like 44.1 kHz, where a tick is 44 samples.
    float tickSeconds = 0.001f;
};

struct AnaloguePolyLfo {
    float phase = 0.0f; // -1..1
    int32_t noiseIndex = 0;
    AnaloguePolyDrift drift;
    int32_t shape = 0;
    bool synced = false;
    float value = 0.0f;
    AnaloguePolyFade fade;
    // One tick with the rate value w (row + modulation, clamped here); answers the value.
    float tick(const AnaloguePolyLfoSettings& settings, float w, const float* noise) noexcept;
};

struct AnaloguePolyEnv3Settings {
    float start = 0.0f;    // -1..1
    float attackMs = 0.0f; // 0..5000
    float holdTicks = 30100.0f;
    bool holdFalling = false;
    float releaseTicks = 10020.0f;
    bool releaseFalling = false;
    int32_t destination = 0; // 0 "Off" .. 10 "Ring Level"
};

// Indices of the Env 3 outputs, one per destination 1..10.
enum AnaloguePolyEnv3Output {
    kEnv3Pitch,
    kEnv3Osc2Pitch,
    kEnv3Lfo1Rate,
    kEnv3Lfo2Rate,
    kEnv3QuadDetune,
    kEnv3Osc1Shape,
    kEnv3Osc2Shape,
    kEnv3Osc1Level,
    kEnv3Osc2Level,
    kEnv3RingLevel,
    kEnv3OutputCount
};

struct AnaloguePolyEnv3 {
    float output = 0.0f;
    int32_t stage = 0;
    float t = 0.0f;
    float releaseValue = 0.0f;
    int32_t destination = 0;
    float outputs[kEnv3OutputCount] = {};

    void start(const AnaloguePolyEnv3Settings& settings) noexcept;
    void release() noexcept;
    // One tick: moves the envelope and writes its destination output.
    void tick(const AnaloguePolyEnv3Settings& settings) noexcept;
};

} // namespace Vantor::Q6Z::AnaloguePoly
