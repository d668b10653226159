#pragma once
// Dvk::SampleGain: the one window of the gains the sampler applies in dB (a region's "dB", a
// sample's ".dvks" "dB", a multisample map's "gainDB") and of their sum.
//
// Each gain is kept to -96 .. +24 dB when it is read or set, and so is the sum of the three
// when a region starts to play: -96 dB is the floor of 16-bit samples, below which a sample is
// silent in practice, and +24 dB (x15.85) is more boost than any map needs, so a damaged or
// hostile map ("dB": 700, 60 dB on every layer of a stack) cannot drive the output to
// +678 dBFS or to infinity. A gain that is not a number reads as 0 dB. Normalising a sample to
// its peak is a separate factor, limited to +96 dB: a peak below -96 dBFS is noise, and a
// damaged peak of 1e-45 must not make the factor infinite.
//
// Threading: pure functions (any thread, the audio thread included).

namespace Dvk {

inline constexpr float kMinSampleGainDb = -96.0f;
inline constexpr float kMaxSampleGainDb = 24.0f;
inline constexpr float kMaxNormalizeDb = 96.0f;

// `db` within the window; NaN reads as 0 dB.
float clampSampleGainDb(float db) noexcept;
// The linear gain of clampSampleGainDb(db): e^(db x ln(10) / 20).
float sampleGainOfDecibels(float db) noexcept;
// A product of linear gains (region x sample x map) kept to the same window.
float clampSampleGain(float linear) noexcept;
// The factor that normalises a sample of this peak to full scale, at most +96 dB; 1 for a
// peak that is not positive.
float normalizeGainOfPeak(float peak) noexcept;

} // namespace Dvk
