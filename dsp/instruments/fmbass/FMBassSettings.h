#pragma once
// Vantor::Q6Z::FMBass::FMBassSettings: what the FM bass derives from its parameters and stream for its
// voices, and the synth-wide state they share (the free-running LFO, the glide origin, the held
// keys). The synth writes it; its voices read it every sample or block, so parameter changes
// reach running notes. Coefficients are per-sample one-pole steps.
//
// Threading: written and read only on the audio thread (parameters are applied there too).

#include "dsp/parts/mod/CurveModulator.h"
#include "dsp/parts/mod/SyncLfo.h"

#include <cstdint>

namespace Vantor::Q6Z::FMBass {

struct FMBassEnvelopeCoefficients {
    float attack = 1.0f;
    float decay = 1.0f;
    float sustain = 0.0f;
    float release = 1.0f;
};

struct FMBassSettings {
    // Stream.
    float rate = 44100.0f;
    float inverseRate = 1.0f / 44100.0f;
    float smoothing = 32.0f / 44100.0f;
    float longRelease = 0.0f;
    float basePitch = 0.0f; // ln(523.25116 / rate)
    int controlPeriod = 32;
    double beatsPerSample = 0.0;
    float tempo = 120.0f;
    // Song position in beats (less the stream's reference position) of the segment rendering now.
    double songPosition = 0.0;
    float stopCoefficient = 1.0f; // the fast fade of a stopped voice

    // Controllers.
    int32_t transpose = 0;
    float bendAmount = 0.0f; // semitones
    float bendPosition = 0.0f;
    float modWheel = 0.0f;
    float expression = 1.0f;

    // Harmonic pair and AM contour.
    float harm1 = 0.4f;
    float harm2 = 0.15f;
    float slideCoefficient = 0.0f;
    float harmKeytrack = 0.0f;
    int amShape = 1;
    float amSoftHard = 0.0f;
    float amEnvDecay = 0.0f;
    float amEnvDepth = 0.3f;
    float distortion = 0.0f;
    FMBassEnvelopeCoefficients distortionEnv;
    bool distortKickIn = false;

    // Noise.
    float noiseLevel = 0.0f;
    FMBassEnvelopeCoefficients noiseEnv;
    int noiseColour = 0;
    bool noiseStereo = true;

    // Sine layers (levels are 2x²).
    float subLevel = 0.0f;
    float fundamentalLevel = 0.5f;
    float octaveLevel = 0.0f;

    // Kick-in.
    bool kickInOn = true;
    float kickInLength = 0.0f; // samples
    float kickInFrequency = 632.0f;
    float kickInLevel = 0.5f;
    float kickInKeytrack = 0.0f;

    // Filter.
    int filterMode = 0;
    float filterCutoff = 1.0f;
    float filterResonance = 0.0f;
    float filterEnvAmount = 0.0f;
    float filterKeytrack = 0.0f;
    FMBassEnvelopeCoefficients filterEnv;

    // FM envelope.
    bool fmEnvOn = true;
    FMBassEnvelopeCoefficients fmEnv;
    float fmEnvDepth = 0.0f;
    int fmEnvDestination = 0;

    // Amplifier.
    FMBassEnvelopeCoefficients ampEnv;
    float masterGain = 2.0f;

    // Pitch envelope.
    float pitchEnvInitLevel = 0.0f;
    float pitchEnvInitTime = 0.1f; // control ticks
    float pitchSlope = 30100.0f;
    bool pitchSlopeDown = false;
    float pitchSlopeRelease = 10020.0f;
    bool pitchSlopeReleaseDown = false;

    // LFO and random modulator.
    float lfoVibratoDepth = 0.0625f;
    float lfoFmDepth = 0.0f;
    float lfoFilterDepth = 0.0f;
    int lfoFmDestination = 0;
    bool lfoModWheel = true;
    float randomFilterDepth = 0.0f;
    float randomFmDepth = 0.0f;
    int randomFmDestination = 0;
    SyncLfo lfo;
    CurveModulator random;
    SyncLfoVoice synthLfo;
    float synthLfoValue = 0.0f;

    // Velocity.
    float velocityToAmp = 1.0f;
    float velocityToFm = 0.0f;
    float velocityToFilter = 0.0f;
    float velocityToKickIn = 0.0f;
    int velocityFmDestination = 1;

    // Glide, polyphony and unison.
    float glideCoefficient = 1.0f;
    int glideMode = 1;
    float lastNotePitch = 0.0f;
    bool legatoPolyphony = false;
    bool unisonOn = false;
    int unisonCount = 2;
    float unisonGain = 1.0f;
    float unisonDetune = 0.25f;
    float unisonSpread = 1.0f;
    int heldKeys = 0;
    // The LFO state of the most recently started voice (null before the first).
    const SyncLfoVoice* lastStartedLfo = nullptr;
};

} // namespace Vantor::Q6Z::FMBass
