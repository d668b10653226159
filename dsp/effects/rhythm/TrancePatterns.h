#pragma once
// Vantor::Q6Z trance gate patterns: the 161-byte pattern record (a step count 1..32, then five
// bytes per step: gate length, cutoff, resonance, level and pan, each 0..150 with 75 neutral),
// the 32 built-in records and their names.
//
// Threading: the built-in table is built once on first use (the gate's constructor, main
// thread) and only read afterwards.

#include <array>
#include <cstdint>

namespace Vantor::Q6Z {

inline constexpr int kTrancePatternCount = 32;
inline constexpr int kTranceMaxSteps = 32;
inline constexpr int kTrancePatternSize = 1 + 5 * kTranceMaxSteps;
inline constexpr uint8_t kTranceNeutral = 75;
inline constexpr uint8_t kTranceStepMaximum = 150;

using TrancePatternRecord = std::array<uint8_t, kTrancePatternSize>;

// The "Pattern" option list, in slot order ("Straight|Pulse|...|Tech 6"); built on first use.
const char* trancePatternNames() noexcept;
// 16 neutral steps (every byte 75, the count 16).
TrancePatternRecord neutralTrancePattern() noexcept;
// Built-in record `slot` (0..31; others answer slot 0).
const TrancePatternRecord& builtInTrancePattern(int slot) noexcept;

} // namespace Vantor::Q6Z
