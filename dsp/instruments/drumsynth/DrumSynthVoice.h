#pragma once
// Vantor::Q6Z::DrumSynth::DrumSynthVoice: one hit of the drum synthesizer. It starts the enabled synthesis
// kernels from the synth's engine settings, runs each through a hold-then-decay envelope (the
// ring engine through a level factor and a linear envelope), mixes them into the outputs and/or
// the render cache, replays the cache for an identical hit, and takes the three kinds of
// release (choke, note-off, retrigger).
//
// Render modes: 0 records and plays, 1 plays, 2 records only (the tail voice completing a cut
// first hit), 3 replays the cache. The cache holds 16-bit values at 1.2 full scale; what a hit
// adds saturates there instead of wrapping.
//
// Threading: a voice is started, released and rendered only by the audio thread. Nothing
// allocates, locks or throws; the context's buffers are allocated by the synth beforehand.

#include "dsp/instruments/drumsynth/drum/KickGenerator.h"
#include "dsp/instruments/drumsynth/drum/NineKickGenerator.h"
#include "dsp/instruments/drumsynth/drum/NoiseGenerator.h"
#include "dsp/instruments/drumsynth/drum/PartialsGenerator.h"
#include "dsp/instruments/drumsynth/drum/SampleGenerator.h"
#include "dsp/instruments/drumsynth/drum/ToneGenerator.h"

#include <cstdint>

namespace Vantor::Q6Z::DrumSynth {

struct DrumEngineSettings;
class DrumRecordings;

// Engines in the order of the per-engine flags.
enum DrumEngine : int {
    kDrumKick,
    kDrumNine,
    kDrumNoise1,
    kDrumNoise2,
    kDrumTone1,
    kDrumTone2,
    kDrumSample1,
    kDrumSample2,
    kDrumSample3,
    kDrumRing,
    kDrumEngineCount
};

enum class DrumRelease { Choke, NoteOff, Retrigger };

// What a voice reads of its synth while it starts and renders.
struct DrumVoiceContext {
    const DrumEngineSettings* settings = nullptr;
    const DrumRecordings* recordings = nullptr; // null or incomplete: recorded engines stay off
    const bool* engineOn = nullptr;             // kDrumEngineCount switches
    int16_t* cacheLeft = nullptr;
    int16_t* cacheRight = nullptr;
    int32_t cacheSize = 0;
    int32_t* cacheLength = nullptr;
    float samplePeriod = 1.0f / 44100.0f;
    float finishFactor = 1.0f;
    float releaseFactor = 1.0f;
    float glideCoefficient = 1.0f;
    bool oneShot = true;
};

struct DrumVoiceStart {
    int mode = 1;
    int note = 0;
    int velocity = 100;
    float gain = 1.0f;
    float pitch = 1.0f;
    int offset = 0;
    float velocitySensitivity = 1.0f;
    float volume = 1.0f;
};

class DrumSynthVoice {
public:
    static constexpr float kCacheScale = 27306.666f;
    static constexpr float kReplayScale = 3.6621095e-5f;

    void start(const DrumVoiceStart& request, const DrumVoiceContext& context) noexcept;
    // Adds `frames` frames into left/right (either may be null in record-only mode); false when
    // the voice has finished.
    bool render(float* left, float* right, int frames, const DrumVoiceContext& context) noexcept;
    void release(DrumRelease kind, float releaseFactor) noexcept;
    // Applies a glide towards `pitch` now.
    void glideTo(float pitch, int newNote, float coefficient) noexcept;

    int32_t note = 0;
    int32_t state = 4; // 4 sounding, 1 released, 0 choked
    int32_t startDelay = 0;
    int32_t glideDelay = 0;
    float level = 0.0f;
    int32_t mode = 1;
    int32_t cachePosition = 0;
    float replayFade = 1.0f;
    float replayFadeFactor = 1.0f;
    int32_t glideNote = -1;
    bool held = true;
    uint8_t sequence = 0;
    float pendingGlidePitch = 1.0f;
    int32_t pendingGlideNote = -1;

private:
    bool renderEngines(float* left, float* right, int frames, const DrumVoiceContext& context) noexcept;
    void renderReplay(float* left, float* right, int frames, const DrumVoiceContext& context) noexcept;
    void finish(const DrumVoiceContext& context) noexcept;
    bool active() const noexcept;
    // Output of a run of an engine (l/r, frames of them, from frame `start` of the block): to
    // the outputs (times the voice level) and/or the cache.
    void emitRun(float* left, float* right, int16_t* cacheLeft, int16_t* cacheRight, int start, int frames,
                 const float* l, const float* r) const noexcept;

    bool enabled[kDrumEngineCount] = {};
    bool releaseApplied[kDrumEngineCount] = {};
    float envelope[kDrumEngineCount] = {};
    float decay[kDrumEngineCount] = {};
    float hold[kDrumEngineCount] = {};
    float holdDecay[3] = {};
    float linearStep[3] = {};
    bool linearDecay[3] = {};
    bool sampleGate[3] = {};
    float ringFactor = 1.0f;
    float ringEnvelope = 0.0f;
    float ringIncrement = 0.0f;
    float elapsed = 0.0f;

    Drum::KickGenerator kick;
    Drum::NineKickGenerator nine;
    Drum::ToneGenerator tone[2];
    Drum::NoiseGenerator noise[2];
    Drum::SampleGenerator sample[3];
    Drum::PartialsGenerator ring;
};

// Adds `value` (a float sample) to a 16-bit cache entry at the cache scale, saturating at the
// 16-bit limits instead of wrapping.
int16_t drumCacheAdd(int16_t stored, float value) noexcept;
// drumCacheAdd over `frames` entries of a cache (entry i takes values[i]).
void drumCacheAddRun(int16_t* cache, const float* values, int frames) noexcept;

} // namespace Vantor::Q6Z::DrumSynth
