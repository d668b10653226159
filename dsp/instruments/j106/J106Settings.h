#pragma once
// Vantor::Q6Z::J106::J106Settings: what the J106 synth derives from its parameters and events for its
// voices, and the block buffers it fills for them (LFO, noise, the two envelopes' scratch). The
// synth writes it (parameter changes, bends, prepare); voices read it while rendering and write
// the glide memory (the frequency and pitch of the voice that started last).
//
// Threading: owned by the synth, used on its audio thread only.

#include "dsp/instruments/j106/J106Envelope.h"

#include <cstdint>

namespace Vantor::Q6Z::J106 {

struct J106Settings {
    float sampleRate = 44100.0f;
    float inverseRate = 1.0f / 44100.0f;
    // Pitch bend: factor 2^(s/12)/fs, its semitones and the raw bend -1..1.
    float pitchFactor = 1.0f / 44100.0f;
    float bendSemitones = 0.0f;
    float rawBend = 0.0f;
    // Oscillator lanes: ratios and gains in use, and the unison and chord sets.
    float laneRatio[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float laneGain[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    float unisonRatio[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float chordRatio[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float sawOn = 1.0f;
    float pulseOn = 0.0f;
    float subGain = 0.0f;
    float noiseLevel = 0.0f;
    float pwmManual = 0.0f, pwmLfo = 0.0f, pwmEnv1 = 0.0f, pwmEnv2 = 0.0f;
    float lfoPitchDepth = 0.0f;
    float keyTracking = 0.0f;
    float envelopeAmount = 0.0f; // signed
    float filterLfoAmount = 0.0f;
    float cutoffTarget = 1.0f;    // 0..1 over 40..90000 Hz
    float resonanceTarget = 0.0f; // 0..0.735
    float saturation = 0.55f;     // a
    float inverseSaturation = 1.0f / 0.55f;
    float driveGain = 1.0f;
    float vcaEnv1 = 1.0f, vcaEnv2 = 0.0f, vcaGate = 0.0f;
    int32_t lfoDelayLength = 0; // samples
    int32_t lfoRampLength = 0;  // samples
    J106EnvelopeSettings envelope1, envelope2;
    int32_t glideMode = 0; // 0 off, 1 legato, 2 all
    float glideTime = 0.01f;
    float modWheel = 0.0f;
    float gateReleaseFactor = 1.0f;
    // Values the voices read as they are.
    float volume = 0.5f, analogue = 0.0f, filterVelocity = 0.0f, ampVelocity = 0.0f;
    float wheelToPitch = 0.0f, wheelToFilter = 0.0f, bendToFilter = 0.0f;
    // Glide memory, written by the voice that started last.
    float glideFrequency = 0.0f;
    float glidePitch = 0.0f;
    int32_t lastNote = -1;
    // Keys down (for "Legato" glide).
    int32_t heldKeys = 0;
    // Block buffers (block-size floats each, sized in prepare).
    float* lfo = nullptr;
    float* noise = nullptr;
    float* envelope1Buffer = nullptr;
    float* envelope2Buffer = nullptr;
};

} // namespace Vantor::Q6Z::J106
