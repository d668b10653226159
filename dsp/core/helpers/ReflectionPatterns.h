#pragma once
// Vantor::Q6Z::ReflectionPatterns: the fifteen built-in early-reflection patterns (types 1..15,
// named as the stereo reverb's "ER Type" list). Each holds, per channel, eight tap times in
// seconds and eight gains; the two Vintage types use five taps (taps 6 to 8 are 0).
//
// Threading: constant data, readable from any thread.

namespace Vantor::Q6Z {

struct ReflectionPattern {
    static constexpr int kTaps = 8;
    float times[2][kTaps]; // [channel][tap], seconds
    float gains[2][kTaps]; // [channel][tap]
};

inline constexpr int kReflectionTypes = 15;

// The pattern of type 1..15; null for 0 (Off) and every other index.
const ReflectionPattern* reflectionPattern(int type) noexcept;

} // namespace Vantor::Q6Z
