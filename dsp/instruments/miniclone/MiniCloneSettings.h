#pragma once
// Vantor::Q6Z::MiniClone::Settings: the working values the monosynth derives from its parameters
// and events, which every voice reads while it renders (and whose glide source, the last started
// note, a voice start writes back).
//
// Threading: owned by the synth; written and read only on the thread that processes it.

#include "dsp/instruments/miniclone/MiniCloneEnvelope.h"

#include <cstdint>

namespace Vantor::Q6Z::MiniClone {

struct Settings {
    float sampleRate = 44100.0f;
    float inverseRate = 1.0f / 44100.0f;
    float tuneRatio = 1.0f;
    float oscPitchRatio[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float oscRangeFactor[4] = {};
    int32_t oscWaveform[3] = {4, 4, 4};
    float pitchModBypass[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float filterModOn = 0.0f;
    float vcaModOn = 0.0f;
    int32_t modSource1 = 2;
    int32_t modSource2 = 6;
    EnvelopeSettings ampEnv;
    EnvelopeSettings filterEnv;
    float bendRatio = 1.0f / 44100.0f; // 2^(bend / 12) / sample rate
    float bendSemitones = 0.0f;
    float unisonDetune = 0.0f;
    float modWheelAmount = 0.0f;
    float mixerLevels[4] = {};
    float cutoffReso[4] = {};
    float outputGains[4] = {}; // feedback gain, drive, volume, feedback saturation
    float keyboardTracking = 0.0f;
    float glideRate = 0.01f;
    int32_t glideMode = 0;
    bool osc3Keyboard = true;
    // Read once per block from their rows.
    float modMix = 0.5f;
    float analog = 0.0f;
    float contour = 1.0f;
    int32_t noiseColor = 0;
    bool classicFilter = false;
    // The glide source: the most recently started note (no glide while the frequency is 0).
    float lastFrequency = 0.0f;
    uint8_t lastNote = 0;
};

} // namespace Vantor::Q6Z::MiniClone
