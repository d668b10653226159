#pragma once
// Vantor::Q6Z::Drum::NoiseGenerator: the drum synthesizer's grain-noise layer. It plays a set
// of twelve band-limited 16-bit stereo noise recordings (made at 44100 Hz) with a cross-fade
// position ("morph") that glides across the bands, chops the result into grains (GrainClock),
// runs it through up to three ladder filters arranged by a band-pass option (0..5), limits
// its level with a gain that only falls, and adds a fade-in and a decaying spike.
//
// Source modes: 0 stereo bands, 1 mono bands (left channel), 2 stereo last band only, 3 mono
// last band only. Filter coefficients are recomputed every 8 samples (a tick); filter 3 always
// runs with filter 2's coefficients. Each tick renders its samples stage by stage (source and
// grains, then each filter over the tick, then the levels), the values a sample-by-sample pass
// gives. A missing band set or a recording shorter than 2 frames plays the
// silent tail (±1e-8), as a non-looping recording does after its end.
//
// Threading: a plain value owned by one voice and touched only by the rendering thread; the
// band data belongs to the owner and outlives the note. Nothing allocates, locks or throws
// (the grain seed of mode 1 comes from the calling thread's own library generator).

#include <cstdint>

#include "dsp/instruments/drumsynth/drum/DrumLadderFilter.h"
#include "dsp/instruments/drumsynth/drum/GrainClock.h"

namespace Vantor::Q6Z::Drum {

inline constexpr int kNoiseBands = 12;
// Samples between two updates of the filter coefficients.
inline constexpr int32_t kNoiseTick = 8;
// Samples the three-filter kernel takes in one pipeline.
inline constexpr int32_t kNoiseChunk = 64;

// Values as they reach the layer.
struct NoiseBlock {
    float level = 0.0f; // "MGnLevel" squared × 0.5
    float width = 1.0f;
    int32_t bandpassOption = 0;   // 0..5
    float bandWidth = 0.5f;       // raw band width b
    float middle = 0.5f;          // middle frequency m (0..1 cut-off)
    float bandWidthHigh = 0.6f;   // b × 0.6 + 0.3
    float middle2 = 0.5f;         // m again
    float bandWidthSpan = 0.475f; // b × 0.65 + 0.15
    float resonance = 0.0f;
    float envelopeDecay = 0.5f;
    float envelopeDepth = 0.0f;
    float grainSmoothing = 1.0f;
    float grainDecay = 0.5f;
    float grainSpeed = 10.0f; // Hz
    float speedVariation = 0.0f;
    float speedEnvelopeDepth = 0.0f;
    float speedEnvelopeGlide = 0.0f;
    int32_t grainMode = 0; // 0 counted, 1 free running with a random seed, others free running
    int32_t grainCount = 1;
    float countStep = 0.0f;
    float morphBase = 0.0f;
    float morphEnvelopeDepth = 0.0f;
    float morphDecay = 1.0f;
    float tune = 1.0f;
    float antiBoostStart = 1.0f; // 600 − 599 x
    float spikeStart = 1.0f;
    float spikeGlide = 0.0f;
    float spikeNormaliser = 1.0f;
    float spikeRaw = 0.0f;    // also the fade-in time in ms
    float volumeTweak = 1.0f; // "MGnTweakVol" squared × 4
    float startOffsetMs = 0.0f;
};

class NoiseGenerator {
public:
    // bands: twelve interleaved stereo recordings of `frames` frames each (left first).
    void start(float newInvRate, const int16_t* const* newBands, int32_t newFrames, bool newLoops,
               const NoiseBlock& newBlock) noexcept;
    // `frames` samples into left/right; finished tells whether the last counted grain ended
    // within them. process is one sample of it.
    void render(float* left, float* right, int frames, bool& finished) noexcept;
    void process(float& left, float& right, bool& finished) noexcept;

    const int16_t* const* bands = nullptr;
    float position = 0.0f;
    float step = 1.0f;
    float morph = 0.0f;
    float morphBase = 0.0f;
    float morphDecay = 1.0f;
    float width = 1.0f;
    float morphEnvelope = 0.0f;
    bool ended = false;
    float loopEnd = 0.0f;
    int32_t frames = 0;
    bool loops = false;
    float tail = 1e-8f;
    int32_t sourceMode = 0;
    GrainClock grains;
    DrumLadderFilter filter[3];
    float gain = 1.0f;
    float spike = 1.0f;
    float fade = 1.0f;
    float fadeStep = 0.0f;
    float outputGain = 0.0f;
    NoiseBlock block;
    bool advanceEnvelope = true;
    int32_t updateCounter = 0;

private:
    void readSource(float& left, float& right) noexcept;
    Halvern::Dsp::FloatLanes readSourceLanes() noexcept;
    // At most kNoiseTick samples that share the filters' coefficients.
    void renderTick(float* left, float* right, int frames, bool& finished) noexcept;
    // At most kNoiseChunk samples through the three-filter kernel (DrumLadderTriple.h): the
    // source, grains, coefficients and envelopes tick by tick, then the filters over the whole
    // run in one pipeline, then the levels; the values renderTick gives.
    void renderChunk(float* left, float* right, int frames, bool& finished) noexcept;
    void updateFilterCoefficients() noexcept;
    // renderTick's stages: source and grains, then (after the filters) the levels.
    void sourceRun(Halvern::Dsp::FloatLanes* x, float* grain, bool* advance, int frames, bool& done) noexcept;
    void levelRun(const Halvern::Dsp::FloatLanes* x, const float* grain, float* left, float* right,
                  int frames) noexcept;
};

} // namespace Vantor::Q6Z::Drum
