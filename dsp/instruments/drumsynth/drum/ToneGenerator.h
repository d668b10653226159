#pragma once
// Vantor::Q6Z::Drum::ToneGenerator: the drum synthesizer's tonal layer. A fundamental and five
// partials at ratios gliding between two spectrum tables, optionally doubled by a detuned set
// on the right channel, through a waveshaper, with two frequency modulators (the second one can
// be low-passed noise and can drive the first instead of the carrier), a pitch envelope, a
// parabolic onset spike and a slow fade-in.
//
// Seven render variants run only the parts a sound needs (0: partials + detuned set + shaper +
// FM; 1: mono partials + shaper + FM; 2: mono partials + FM; 3: fundamental + shaper + FM;
// 4: mono partials + shaper; 5: fundamental + shaper; 6: partials + detuned set + shaper).
// `update` moves to cheaper variants as parts decay; `cost` is the variant's voice-cost figure.
//
// The modulation noise comes from the generator's own NoiseLcg16 (uniform in [0, 1)), so the
// audio thread shares no generator state and takes no lock.
//
// Threading: a plain value owned by one voice and touched only by the rendering thread;
// nothing allocates, locks or throws.

#include <cstdint>

#include "dsp/core/base/Q6Random.h"
#include "dsp/instruments/drumsynth/drum/DrumShapers.h"
#include "dsp/instruments/drumsynth/drum/DrumWideLanes.h"

namespace Vantor::Q6Z::Drum {

struct ToneBlock {
    float level = 0.0f;
    float frequency = 200.0f; // Hz
    float attackSeconds = 0.0f;
    float fadeSeconds = 0.0f;
    float spikeStart = 1.0f;
    float spikeNormaliser = 1.0f;
    float spikeDecay = 0.0f; // per-sample glide coefficient
    float harmonicLevel = 0.0f;
    float harmonicDecay = 1.0f; // per-sample factor
    float harmonicHigh = 1.0f;
    float width = 0.0f;
    int32_t spectrum = 0; // option index; 1 selects the inharmonic set
    float harmonizeSpeed = 0.0f;
    float pitchStart = 1.0f;
    float pitchDecay = 0.0f;
    float fm1Depth = 0.0f;
    float fm1Ratio = 1.0f;
    float fm1Shape = 0.0f;
    float fm1Decay = 1.0f;
    bool fm1Track = false;
    float fm2Depth = 0.0f;
    float fm2Ratio = 1.0f;
    float fm2Shape = 0.0f;
    float fm2Decay = 1.0f;
    bool fm2Track = false;
    bool fm2ToFm1 = false;
    float distortion = 0.0f;
    float distortionDecay = 1.0f;
};

class ToneGenerator {
public:
    void start(float newInvRate, float noteRatio, const ToneBlock& newBlock) noexcept;
    void wrapPhases() noexcept;
    void process(float& left, float& right) noexcept;
    // `frames` samples of process into left/right.
    void render(float* left, float* right, int frames) noexcept;
    void update() noexcept;
    // From the note's settings (width, harmonic level, FM depths, starting distortion).
    float cost() const noexcept;
    // The detuned set's phase of partial k (1..5).
    float detunedPhase(int k) const noexcept { return phase[5 + k]; }

    int32_t variant = 5;
    float invRate = 1.0f / 44100.0f;
    ToneBlock block;
    float increment = 0.0f;
    // Entries 0..5 the partials' phases, 6..10 the detuned set's phases of partials 1..5 (so
    // that the stereo body reads its three vectors of phases as they lie), 11 spare.
    alignas(16) float phase[12] = {};
    float amplitude[6] = {};
    DrumShaper shaper;
    float fm1Phase = 0.0f;
    float fm2Phase = 0.0f;
    float noise = 0.0f;
    float harmonize = 0.0f;
    float time = 0.0f;
    float noiseCoefficient = 0.0f;
    const float* firstRatios = nullptr;
    const float* secondRatios = nullptr;
    float baseIncrement = 0.0f;
    float fade = 1.0f;
    float fadeStep = 0.0f;
    float fm1Amount = 0.0f;
    float fm2Amount = 0.0f;
    float outputGain = 0.0f;
    float detune[6] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    // The stereo body's lanes (laid out as `phase`): each lane's spectrum-table pair and detune
    // (1 outside the detuned set).
    alignas(16) float laneFirstRatios[12] = {};
    alignas(16) float laneSecondRatios[12] = {};
    alignas(16) float laneDetune[12] = {};
    float spike = 1.0f;
    float startDistortion = 0.0f; // the note's distortion, for the cost figure
    // The modulation noise's own generator, in place of the C library's rand(): that one keeps
    // one state for the whole process behind a lock, which the audio thread may not take, and
    // voices would draw from each other's sequence.
    NoiseLcg16 random;

private:
    void step(float& left, float& right) noexcept;
    // step's parts around the body: the onset before the attack's end, the glides after the
    // body, and the fade and level of the sample.
    void onset(float& left, float& right) noexcept;
    void glide() noexcept;
    void finishSample(float& left, float& right) noexcept;
    // render for the stereo variants where the processor has AVX: the body's partials in one
    // eight-lane and one four-lane vector (the same values).
    ZORV_DRUM_WIDE void renderWide(float* left, float* right, int frames) noexcept;
    ZORV_DRUM_WIDE void stepWide(float& left, float& right) noexcept;
    ZORV_DRUM_WIDE bool stereoBodyWideLanes(float& left, float& right, float m) noexcept;
    void stereoBodyScalar(float& left, float& right, float m) noexcept;
    float modulation() noexcept;
    // Partial k's ratio between the two spectrum tables (inline: read for every partial).
    float ratio(int k) const noexcept { return harmonize * secondRatios[k] + (1.0f - harmonize) * firstRatios[k]; }
    void monoBody(float& left, float& right, int partials, bool shaped, bool fm) noexcept;
    void stereoBody(float& left, float& right, bool fm) noexcept;
    // stereoBody's partials four at a time (the same values); false, touching nothing, when a
    // phase lies outside the range the fast reading covers.
    bool stereoBodyLanes(float& left, float& right, float m) noexcept;
    bool partialsSilent() const noexcept;
};

} // namespace Vantor::Q6Z::Drum
