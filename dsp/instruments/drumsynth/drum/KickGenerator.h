#pragma once
// Vantor::Q6Z::Drum::KickGenerator: the drum synthesizer's kick layer. A body of three table
// oscillators (fundamental, second and third harmonic) whose pitch falls from a start to an end
// frequency by a power law, frequency-modulated by a noise recording ("rumble"), shaped by a
// waveshaper and by a frequency-band gain, faded in from the raw body over a start fade.
//
// The owner fills a KickBlock from its parameters (values as they reach the layer), calls start
// at each note, wrapPhases once per block and process once per sample while the layer sounds.
//
// Threading: a plain value owned by one voice and touched only by the rendering thread; the
// noise data belongs to the owner and outlives the note. Nothing allocates, locks or throws.

#include <cstdint>

#include "dsp/instruments/drumsynth/drum/DrumShapers.h"
#include "dsp/instruments/drumsynth/drum/LoopSampleReader.h"

namespace Vantor::Q6Z::Drum {

// Three phases in cycles read from the drum sine table.
class TripleTableOscillator {
public:
    void setPhases(float p) noexcept { phase1 = phase2 = phase3 = p; }
    void wrap() noexcept;
    // The table at phase 1; harmonics = table(phase 2) gain2 + table(phase 3) gain3; then steps.
    float process(float dt1, float dt2, float gain2, float dt3, float gain3, float& harmonics) noexcept;

    float phase1 = 0.0f;
    float phase2 = 0.0f;
    float phase3 = 0.0f;
};

struct KickBlock {
    float level = 0.0f;         // "KLevel" squared
    float endFrequency = 50.0f; // Hz
    float startFrequency = 200.0f;
    float click = 0.0f;
    float pitchSpeed = 0.0f;    // per-sample coefficient 0..1
    float pitchExponent = 1.0f; // 1..2
    float attack = 0.0f;        // high-band level
    float punch = 0.0f;         // mid-band level
    float rumble = 0.0f;
    float rumbleFadeInMs = 0.0f;
    bool alternateShape = false;
    float distortion = 0.0f;
    float harmonic2 = 0.0f;
    float harmonic3 = 0.0f;
    float harmonicTrack = 0.0f; // 1: harmonics follow the falling pitch
    float harmonicDecay = 1.0f; // per-sample factor
    float startFadeMs = 0.0f;
};

class KickGenerator {
public:
    void start(float newInvRate, float noteRatio, const int16_t* noiseData, int32_t noiseLength,
               const KickBlock& newBlock) noexcept;
    void wrapPhases() noexcept { phases.wrap(); }
    float process() noexcept;

    float invRate = 1.0f / 44100.0f;
    KickBlock block;
    TripleTableOscillator phases;
    LoopSampleReader clickReader;
    DrumShaper shaper;
    float increment = 0.0f;
    float gain2 = 0.0f;
    float gain3 = 0.0f;
    float rumbleDecay = 1.0f;
    float distortionDecay = 1.0f;
    float rumbleEnvelope = 1.0f;
    float rumbleFade = 1.0f;
    float rumbleFadeStep = 0.0f;
    float harmonicIncrement2 = 0.0f;
    float harmonicIncrement3 = 0.0f;
    float endIncrement = 0.0f;
    bool lowReached = false;
    float startFadeStep = 1.0f;
    float startFade = 1.0f;
};

} // namespace Vantor::Q6Z::Drum
