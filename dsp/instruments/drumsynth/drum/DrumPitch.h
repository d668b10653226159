#pragma once
// Vantor::Q6Z::Drum pitch helpers shared by the kick layers: the fast log2 and 2^x
// approximations, the power-law pitch fall built on them (no transcendental function per
// sample) and the frequency-band gain.
//
// Threading: pure functions; nothing allocates, locks or throws.

namespace Vantor::Q6Z::Drum {

// log2 from the float's bits and mantissa (positive finite x; 0 and below give a large
// negative value, never a trap).
float fastLog2(float x) noexcept;
// 2^p from a rational fit on the fractional part, built as float bits; p is limited to
// −126..127.99 (beyond that the result would not be a float).
float fastPow2(float p) noexcept;

// One step of the fall from F toward E: when F > E, max(F − speed (F − E)^exponent, E);
// otherwise F unchanged.
float pitchFall(float frequency, float endFrequency, float speed, float exponent) noexcept;

// The band gain of frequency F: a high-band tilt above 375 Hz when applyHigh (level `high`),
// the mid-band level `mid` between 60 Hz and 1125 Hz with ramps at both ends. Sets lowReached
// when F < 60 Hz (the gain is then 1).
float drumBandGain(float frequency, float high, float mid, bool applyHigh, bool& lowReached) noexcept;

} // namespace Vantor::Q6Z::Drum
