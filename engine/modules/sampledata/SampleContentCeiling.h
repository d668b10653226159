#pragma once
// Dvk::measureContentCeiling: how high a decoded sample's content reaches, so that a reader can
// tell whether reading it faster than its rate can fold anything. The answer is the lowest of a
// ladder of cutoffs (quarter-octave steps from half the rate down to 1/512 of it) above which a
// eighth-order Butterworth high-pass leaves no more than kCeilingLevel of the sample's peak: what
// lies above it is at least 77 dB under the peak (the filter's slope puts the ceiling up to three
// times above the highest content). A sample too long to analyse cheaply, or one
// without frames, answers 0.5 (content up to half its rate: every pitched-up read must filter).
// The first 16 cycles of each cutoff (at most a quarter of the sample) are left out: the filter
// settles there, and a start from silence (an attack's edge, whose brief fold is not heard) would
// otherwise count as content all the way up. Sharp edges later in the sample (a splice) count,
// so an error there only ever asks for more filtering than needed.
//
// Threading: a plain function over its arguments; runs where the sample is decoded (never on
// the audio thread).

#include <cstdint>

namespace Dvk {

constexpr double kCeilingLevel = 1e-4;
// Samples longer than this (values over all channels) are not analysed.
constexpr int64_t kCeilingMaxValues = int64_t(1) << 23;

// `samples`: interleaved (frames x channels) or planar (a block of frames + 4 per channel).
// Cycles per frame, 0 .. 0.5.
float measureContentCeiling(const float* samples, int64_t frames, int channels, bool planar);

} // namespace Dvk
