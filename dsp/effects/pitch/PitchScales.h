#pragma once
// The musical tables the pitch-correction effect and the vocal harmonizer share: the voice
// ranges, the twelve key names (index 0 = A) and the fourteen scales as per-class offsets to
// the chosen scale note, with their option types.
//
// Threading: constant tables; the option types are built on first use and never changed.

#include "dsp/core/base/Q6ParameterTypeInt.h"

namespace Vantor::Q6Z {

inline constexpr int kPitchRangeCount = 5;
inline constexpr int kPitchKeyCount = 12;
inline constexpr int kPitchScaleCount = 14;
// Index of "Chromatic" and "Root" in the scale list.
inline constexpr int kChromaticScale = 9;
inline constexpr int kRootScale = 13;

struct PitchRange {
    float lowestHz;
    float highestHz;
};
// "Very Low" .. "Very High".
extern const PitchRange kPitchRanges[kPitchRangeCount];
// "A", "A#", ... "G#".
extern const char* const kPitchNoteNames[kPitchKeyCount];
// Semitones to add to reach the scale note chosen for each pitch class relative to the key.
extern const int kPitchScaleOffsets[kPitchScaleCount][12];

// Option index of a normalised value over n options: min(n − 1, int((n − 1) × x + 0.5)), never
// below 0.
int pitchOptionIndex(float x, int count) noexcept;

const xrParameterTypeString& pitchRangeType();
const xrParameterTypeString& pitchKeyType();
const xrParameterTypeString& pitchScaleType();

} // namespace Vantor::Q6Z
