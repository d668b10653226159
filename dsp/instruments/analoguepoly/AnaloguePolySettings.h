#pragma once
// Vantor::Q6Z::AnaloguePoly::AnaloguePolySettings: the values the analogue polysynth derives from its
// parameters and controllers, read by every voice at its control tick. Pitches and cutoffs are
// natural logarithms of normalised frequencies (ln(f / rate); cutoffs ln(2 pi f / rate)).
//
// Threading: written by the synth's setParameter and event handling and read by its voices, all
// on the processing thread.

#include "dsp/instruments/analoguepoly/AnaloguePolyModulation.h"

#include <cstdint>

namespace Vantor::Q6Z::AnaloguePoly {

inline constexpr float kAnaloguePolySemitone = 0.057762265f; // ln 2 / 12
inline constexpr float kAnaloguePolyOctave = 0.6931472f;
inline constexpr float kAnaloguePolyLn1000 = 6.9077554f;
inline constexpr float kAnaloguePolyLn2000 = 7.6009026f;
inline constexpr float kAnaloguePolyLn2Pi = 1.837877f;
inline constexpr float kAnaloguePolyTwoPi = 6.2831853f;

// Modulation slots of a voice, by destination number.
enum AnaloguePolySlot {
    kSlotNone,
    kSlotPitch,
    kSlotOsc1Shape,
    kSlotOsc2Shape,
    kSlotOsc1Pitch,
    kSlotOsc2Pitch,
    kSlotCutoff,
    kSlotQuadDetune,
    kSlotEqFreq,
    kSlotEqGain,
    kSlotRing,
    kSlotLevel,
    kSlotPan,
    kSlotCount
};

struct AnaloguePolyEnvelopeSettings {
    float attack = 0.0f;
    float decay = 0.0f;
    float sustain = 0.0f;
    float release = 0.0f;
};

// One velocity route (Amp weight, cutoff, oscillator 1 and 2 shape amounts) or one controller
// route (LFO 1 depth, cutoff, oscillator 1 and 2 shape amounts).
struct AnaloguePolyRoute {
    float first = 0.0f;
    float cutoff = 0.0f;
    float shape1 = 0.0f;
    float shape2 = 0.0f;
};

struct AnaloguePolySettings {
    float sampleRate = 44100.0f;
    float inverseRate = 1.0f / 44100.0f;
    int32_t tickPeriod = 44;

    float osc1Pitch = 0.0f;
    float osc2Pitch = 0.0f;
    bool osc2LfoRange = false;
    float osc1Shape = 0.0f, osc1EnvShape = 0.0f, subShape = 0.0f, osc2Shape = 0.0f, osc2EnvShape = 0.0f;
    bool quad = false;
    float quadDetune = 0.25f;
    bool osc2Sync = false;
    float osc2Phase = 0.0f;
    bool doubling = true;
    float doublingRatio = 1.0f;
    float levels[4] = {1.0f, 1.0f, 1e-8f, 0.0f}; // oscillator 1, oscillator 2, sub, ring
    float mixerDrive = 0.0f, mixerDriveExtra = 0.0f;
    float cutoff = 0.0f;
    float resonance = 1.0f;
    float slope = 4.0f;
    float filterDrive = 1.021f, filterDriveShape = 4.0f / kAnaloguePolyTwoPi, filterDriveHigh = 0.0f;
    float filterEnvAmount = 0.0f;
    float keytrack = 1.0f;
    AnaloguePolyEnvelopeSettings filterEnv, ampEnv;
    AnaloguePolyEnv3Settings env3;
    int32_t lfo1Destination = 0;
    float lfo1DepthScale = 0.0f;
    float lfo1Depth = 1e-8f;
    float lfoFade[2] = {0.5f, 0.5f};
    AnaloguePolyLfoSettings lfo[2];
    int32_t modSource = 1, modDestination = 1, lfo2Destination = 2;
    float modDepth = 0.0f, modDepthValue = 0.5f, lfo2Depth = 0.0f;
    AnaloguePolyRoute velocityRoutes[2], wheelRoute, touchRoute;
    float ampShape = 0.0f, ampLevel = 0.25f, gain = 0.25f;
    float width = 0.7f;
    float eqGain = 0.5f, eqFreq = 0.6f, eqKeytrack = 0.0f, eqDrive = 1.5f;
    float glideCoefficient = 1.0f;
    float bendLog = 0.0f;
    float modWheel = 0.0f;
    const float* noiseTable = nullptr;
};

} // namespace Vantor::Q6Z::AnaloguePoly
