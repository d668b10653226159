#pragma once
// Vantor::Q6Z::Drum::PartialsGenerator: the drum synthesizer's three-partial layer. Three
// decaying partials read from the drum sine table, in two groups with a parabolic attack each
// (partial 1, delayed by the flam time; partials 2 and 3), all frequency-modulated by a noise
// recording that plays at frequency1 / 100 frames per sample whatever the note. The sum is
// driven into a hard clip, low-passed at twice the rate (the midpoint to the previous value
// runs through the filter first) and high-passed.
//
// Threading: a plain value owned by one voice and touched only by the rendering thread; the
// noise data belongs to the owner and outlives the note. Nothing allocates, locks or throws.

#include <cstdint>

#include "dsp/instruments/drumsynth/drum/DrumLadderFilter.h"
#include "dsp/instruments/drumsynth/drum/LoopSampleReader.h"

namespace Vantor::Q6Z::Drum {

// Values as they reach the layer.
struct PartialsBlock {
    float frequency1 = 200.0f; // Hz
    float frequency2 = 300.0f;
    float frequency3 = 400.0f;
    float attack = 0.0f; // seconds
    float level1 = 0.0f;
    float level2 = 0.0f;
    float level3 = 0.0f;
    float decay1 = 1.0f; // per-sample factors
    float decay2 = 1.0f;
    float decay3 = 1.0f;
    float clipGain = 1.0f; // 10000 x³ + 1
    float lowpass = 1.0f;  // 0..1 cut-off
    float highpass = 0.0f; // 0..1 cut-off
    float noiseDepth = 0.0f;
    float fadeStep = 1.0f; // per-sample fade-in step
    float flam = 0.0f;     // seconds
    float frequencyFactor = 1.0f;
};

class PartialsGenerator {
public:
    void start(float newInvRate, const PartialsBlock& newBlock, const int16_t* noiseData, int32_t noiseFrames,
               float noteRatio) noexcept;
    void wrapPhases() noexcept;
    // attacksDone: both partial groups have passed their attacks.
    float process(bool& attacksDone) noexcept;

    float invRate = 1.0f / 44100.0f;
    PartialsBlock block;
    DrumLadderFilter lowpassFilter;
    DrumLadderFilter highpassFilter;
    LoopSampleReader noise;
    float phase[3] = {};
    float amplitude[3] = {};
    float increment[3] = {};
    float attackLevel1 = 0.0f;
    float attackLevel23 = 0.0f;
    float time1 = 0.0f;
    float time2 = 0.0f;
    float fade = 0.0f;
    float fadeStep = 1.0f;
    float flam = 0.0f;
    float previous = 0.0f;
};

} // namespace Vantor::Q6Z::Drum
