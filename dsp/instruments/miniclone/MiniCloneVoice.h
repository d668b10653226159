#pragma once
// Vantor::Q6Z::MiniClone::Voice: one voice of the monosynth, kept in a pooled voice's payload.
// Per sample: modulation value h from the previous sample's sources, glide, the four oscillator
// lanes (three oscillators; lane 3 unused), mixer with noise, feedback from the voice's own last
// output with saturation, cutoff from envelope, modulation and keyboard tracking, one of the two
// filters, drive, DC blocker, VCA and volume. Slow values (smoothing targets, noise colour,
// analogue drift, waveforms) refresh at a control tick every 64 samples.
//
// Threading: used only by the thread that processes the synth.
//
// Implementation files: MiniCloneVoice.cpp

#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/instruments/miniclone/MiniCloneEnvelope.h"
#include "dsp/instruments/miniclone/MiniCloneFilters.h"
#include "dsp/instruments/miniclone/MiniCloneSettings.h"
#include "dsp/instruments/miniclone/monosynth/MiniCloneOscillatorBank.h"

#include <cstdint>

namespace Vantor::Q6Z::MiniClone {

// Per-block buffers the synth lends its voices (one voice at a time).
struct Scratch {
    static constexpr int kFrames = 256; // blocks are rendered in slices of at most this
    float lfo[kFrames] = {};
    float ampEnv[kFrames] = {};
    float filterEnv[kFrames] = {};
    float noise[kFrames] = {};
};

struct Voice {
    static constexpr int kSourceCount = 10;
    static constexpr int kControlPeriod = 64;

    OscillatorBank bank;
    int32_t startDelay = 0;
    int32_t legatoDelay = 0;
    MidiEventRecord pendingEvent;
    bool pendingRestart = false;
    Envelope ampEnv;
    Envelope filterEnv;
    int32_t noiseType = 0;
    float pinkState[4] = {};
    float brownState = 0.0f;
    ModernFilter modern;
    ClassicFilter classic;
    float dcCoefficient = 0.0f, dcInput = 0.0f, dcOutput = 0.0f;
    float drift[4] = {}, driftPosition[4] = {}, driftVelocity[4] = {}, driftFactor[4] = {1, 1, 1, 1};
    float mixerCurrent[4] = {}, mixerTarget[4] = {};
    float filterCurrent[4] = {}, filterTarget[4] = {};
    float gainsCurrent[4] = {}, gainsTarget[4] = {};
    float filterSlew[4] = {};
    bool mixerActive = false, filterActive = false, gainsActive = false;
    float glideOffset = 0.0f, glideRatio = 1.0f;
    float glideOffsetStep = 0.0f, glideRatioStep = 0.0f;
    int32_t glideCountdown = -1;
    float vcaState = 0.0f;
    float sources[kSourceCount] = {};
    float feedbackSample = 0.0f;
    int32_t controlCountdown = 1;
    float frequency = 440.0f;
    float detune = 0.0f;
    float pitch = 69.0f;
    int32_t note = 69;
    int32_t age = -1;
    float inputNudge = 1e-24f; // alternates sign each sample against denormals in the filters
    float lastAmp = 0.0f;

    // A fresh start with glide source (F, P) and unison detune d (semitones before scaling).
    void start(Settings& s, const MidiEventRecord& record, float glideFrequency, float glidePitch,
               float detuneSemitones) noexcept;
    // Note setup: pitch, frequency, glide towards the note, velocity and random sources.
    void setupNote(Settings& s, const MidiEventRecord& record, int32_t ageValue, float glideFrequency, float glidePitch,
                   float detuneSemitones) noexcept;
    // Moves the voice to a new note from wherever it is (glide source: the current pitch). A
    // delay above 0 stores the change for that many rendered frames. Sets `state` to 4 when it
    // applies.
    void changeNote(Settings& s, const MidiEventRecord& record, int32_t delay, bool restart, int32_t& state) noexcept;
    void recomputePitch(const Settings& s) noexcept;
    void refreshTargets(const Settings& s, bool jump) noexcept;
    void release() noexcept;
    void kill(float seconds, float sampleRate) noexcept;
    void setPressure(int value) noexcept;

    // Adds `frames` samples into left/right (each may be null to render without output). Answers
    // whether the voice goes on. `state` is the pooled voice's state (glide runs while it is 2 or
    // more; a deferred legato change sets it to 4).
    bool render(Settings& s, Scratch& scratch, float* left, float* right, int frames, int32_t& state) noexcept;

private:
    void controlTick(const Settings& s) noexcept;
    void fillNoise(float* out, int frames) noexcept;
    void renderPart(Settings& s, Scratch& scratch, float* left, float* right, int from, int to, int32_t state) noexcept;
};

} // namespace Vantor::Q6Z::MiniClone
