#pragma once
// Dvk::SampleGain: the gains the sampler applies in dB (a region's "dB", a sample's ".dvks"
// "dB", a multisample map's "gainDB") and the window of their product.
//
// Each gain is stored as a file or a setter gives it, with its linear value e^(dB x 0.115129255),
// so that a map or a description saved again keeps its values. Only a value whose linear gain is
// not a finite float (a damaged file's 1e300, or more than about +770 dB) is not taken. What
// plays is bounded where the three meet: when a region starts to play, the product of the map's,
// the region's and the sample's linear gains is kept to -96 .. +24 dB. -96 dB is the floor of
// 16-bit samples, below which a sample is silent in practice, and +24 dB (x15.85) is more boost
// than any map needs, so a damaged or hostile map ("dB": 700, 60 dB on every layer of a stack)
// cannot drive the output to +678 dBFS or to infinity. Normalising a sample to its peak is a
// separate factor, limited to +96 dB: a peak below -96 dBFS is noise, and a damaged peak of
// 1e-45 must not make the factor infinite.
//
// Threading: pure functions (any thread, the audio thread included).

namespace Dvk {

inline constexpr float kMinSampleGainDb = -96.0f;
inline constexpr float kMaxSampleGainDb = 24.0f;
inline constexpr float kMaxNormalizeDb = 96.0f;

// True when a gain of `db` decibels can be taken: a finite value whose linear gain is a finite
// float.
bool isUsableGainDb(double db) noexcept;
// The linear gain of `db` as it stands: e^(db x 0.115129255).
float gainOfDecibels(float db) noexcept;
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
