#pragma once
// Vantor::Q6Z::MiniClone parameter rows and tables: the 61 default rows an instance copies (row 39
// switches between the free LFO rate and the sync divisions), the breakpoint time curves of the
// envelopes, the two exponential frequency curves the synth also reads directly, and the shared
// pitch-modulation table.
//
// Threading: every table and type here is built during static initialisation (or on the first
// call, thread-safe) and is read-only afterwards, from any thread.
//
// Implementation files: MiniCloneParameters.cpp

#include "dsp/core/base/Q6Processor.h"

namespace Vantor::Q6Z::MiniClone {

inline constexpr int kRowCount = 61;

// Row indices the code refers to by name.
enum Row : int {
    kPolyphony = 0,
    kGlideMode = 1,
    kGlideTime = 2,
    kGain = 3,
    kFeedback = 4,
    kFeedbackInvert = 5,
    kOsc1Range = 6,
    kOsc1Shape = 7,
    kOsc1Volume = 8,
    kOsc1Mixer = 9,
    kOsc2Pitch = 10,
    kOsc2Range = 11,
    kOsc2Shape = 12,
    kOsc2Volume = 13,
    kOsc2Mixer = 14,
    kOsc3Pitch = 15,
    kOsc3Range = 16,
    kOsc3Shape = 17,
    kOsc3Volume = 18,
    kOsc3Mixer = 19,
    kOsc3Keyboard = 20,
    kNoiseVolume = 21,
    kNoiseMixer = 22,
    kNoiseColor = 23,
    kCutoff = 24,
    kResonance = 25,
    kContour = 26,
    kKeyboard1 = 27,
    kKeyboard2 = 28,
    kAmpAttack = 29,
    kAmpDecay = 30,
    kAmpSustain = 31,
    kAmpRelease = 32,
    kFilterAttack = 33,
    kFilterDecay = 34,
    kFilterSustain = 35,
    kFilterRelease = 36,
    kLfoShape = 37,
    kLfoSync = 38,
    kLfoSpeed = 39,
    kModSource1 = 40,
    kModSource2 = 41,
    kModMix = 42,
    kOsc1Modulation = 43,
    kFilterModulation = 44,
    kAnalog = 45,
    kUnisonDetune = 46,
    kModWheel = 47,
    kVolume = 48,
    kNotePriority = 49,
    kFilterModel = 50,
    kExternalInput = 51,
    kBendUp = 52,
    kBendDown = 53,
    kModWheelTrim = 54,
    kOsc2Modulation = 55,
    kOsc3Modulation = 56,
    kGlobalPitch = 57,
    kLfoDirection = 58,
    kLfoRange = 59,
    kVcaModulation = 60,
};

// The 61 rows with their default types (row 39: the free LFO rate).
const xrParameterEntry* defaultRows() noexcept;

// The two types row 39 switches between.
const xrParameterType& lfoHertzType() noexcept;
const xrParameterType& lfoDivisionType() noexcept;

// The curves the synth reads directly (the 101-point tables of the row types).
float lfoHertz(float v) noexcept;    // 0.1 to 50 Hz
float cutoffHertz(float v) noexcept; // 40 to 20,000 Hz
// Seconds of an envelope row (29, 30, 32, 33 to 36) at v.
float envelopeSeconds(int row, float v) noexcept;

// Pitch-modulation table: 1,024 factors, entry i = 2^((2i/976 - 1) x 17/12).
inline constexpr int kPitchModEntries = 1024;
const float* pitchModTable() noexcept;
// The factor for a modulation value h: the table at (h + 1) / 2 x 976, linearly interpolated.
// The position is clamped to 0..1022 so that h outside about -1..+1.097 (a noise source at full
// wheel) stays inside the table and keeps its end value.
float pitchModFactor(float h) noexcept;

} // namespace Vantor::Q6Z::MiniClone
