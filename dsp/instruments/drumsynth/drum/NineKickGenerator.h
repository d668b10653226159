#pragma once
// Vantor::Q6Z::Drum::NineKickGenerator: the drum synthesizer's second kick layer. An attack
// transient, a body that cross-fades from the drum sine to a soft-limited triangle while its
// pitch falls by a power law, a filtered noise burst with a pulse, and an optional output
// limiter. In plain mode (nine mode off) only the attack curve sounds until the attack ends;
// in nine mode the body runs from the first sample and the pulse feeds the noise filter.
//
// The owner fills a NineKickBlock from its parameters (values as they reach the layer), calls
// start at each note, wrapPhases once per block, setPitchTarget for legato glides and process
// once per sample while the layer sounds.
//
// Threading: a plain value owned by one voice and touched only by the rendering thread; the
// noise data belongs to the owner and outlives the note. Nothing allocates, locks or throws.

#include <cstdint>

#include "dsp/instruments/drumsynth/drum/DrumLadderFilter.h"
#include "dsp/instruments/drumsynth/drum/DrumShapers.h"
#include "dsp/instruments/drumsynth/drum/PolyBlepOscillator.h"

namespace Vantor::Q6Z::Drum {

struct NineKickBlock {
    float level = 0.0f;
    float bodyLevel = 0.0f;
    float endFrequency = 50.0f;
    float startFrequency = 200.0f;
    float pitchSpeed = 0.0f;
    float pitchExponent = 1.0f;
    float highLevel = 0.0f;
    float midLevel = 0.0f;
    float saturation = 1.0f;
    float saturationKnee = 0.5f;
    float noiseCutoff = 0.5f;
    float noiseResonance = 0.0f;
    float noiseLevel = 0.0f;
    float pulseLevel = 0.0f;
    float pulseDecay = 0.0f;  // per-sample factor
    float noiseAttack = 0.0f; // seconds
    float noiseDecay = 0.0f;  // per-sample factor
    float alpha = 0.0f;
    float alphaDecay = 1.0f; // per-sample factor
    float startPhase = 0.0f;
    float postSaturation = 1.0f;
    float postSaturationKnee = 0.5f;
    float postBalance = 1.0f;
    float postSymmetry = 1.0f;
    bool nineMode = false;
    bool attackCurveA = false;
    bool attackCurveB = false;
    float attackFromStart = 0.0f;
};

class NineKickGenerator {
public:
    void start(float newInvRate, float noteRatio, const int16_t* newNoiseData, int32_t newNoiseLength,
               const NineKickBlock& newBlock) noexcept;
    void wrapPhases() noexcept;
    // Legato: glide at `rate` (1 jumps) toward ratio × the end frequency. A target below the
    // pitch is reached by the power-law fall; one above it is followed upward at the glide's
    // own pace (the fall only ever falls: a glide up used to hold the pitch where it was).
    void setPitchTarget(float rate, float ratio) noexcept;
    float bandGain(float frequency) noexcept;
    float process() noexcept;

    float invRate = 1.0f / 44100.0f;
    NineKickBlock block;
    PolyBlepOscillator triangle;
    KneeLimiter bodyLimiter;
    KneeLimiter postLimiter;
    DrumLadderFilter noiseFilter;
    const int16_t* noiseData = nullptr;
    float noisePosition = 0.0f;
    float noiseStep = 1.0f;
    int32_t noiseLength = 0;
    bool noiseEnded = false;
    float noiseTail = 1e-8f;
    bool lowReached = false;
    float pulse = 0.0f;
    float noiseWeight = 1.0f;
    float attackTime = 0.0f;
    float attackLength = 0.0f;
    float sinePhase = 0.0f;
    float bodyMix = 0.0f;
    bool plainMode = true;
    float startGain = 0.0f;
    float startNormaliser = 1.0f;
    bool firstHalfDone = false;
    float outputGain = 0.0f;
    float highEnvelope = 1.0f;
    float highBoost = 0.0f;
    bool postEnabled = false;
    float glideFrequency = 0.0f;
    float glideTarget = 0.0f;
    float glideRate = 1.0f;
    // A legato glide has been asked for since the note started (only then does the pitch rise:
    // a start frequency at or below the end frequency keeps its constant pitch).
    bool gliding = false;
    float increment = 0.0f;

private:
    float noiseValue() noexcept;
};

} // namespace Vantor::Q6Z::Drum
