#pragma once
// The talk box's vowel table: 42 vocal-tract models (input gain, then the reflection coefficients
// k1..k20 of a lattice running at 14.7 kHz) at vowel positions 0, 1/42, ... 41/42, gliding through
// "OO", "OU", "AU", "AH", "AA", "AE", "EA", "EE", "EH", "ER", "UH", "OH" and back to "OO".
// Written by scripts/generate_talkbox_vowels.py.
//
// Threading: constant data.

namespace Vantor::Q6Z {

inline constexpr int kTalkBoxRows = 42;
inline constexpr int kTalkBoxOrder = 20;
inline constexpr int kTalkBoxRowSize = kTalkBoxOrder + 1;

extern const float kTalkBoxVowelTable[kTalkBoxRows][kTalkBoxRowSize];

} // namespace Vantor::Q6Z
