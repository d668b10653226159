#pragma once
// The steps that turn the frames of an impulse file into the data the convolution engines are
// built from: trimming the quiet end, the stretch factor and processed length, the 6-point
// fifth-order resampler, the envelope and the normalisation gain.
//
// Threading: pure functions (impulse processing, off the audio thread).

#include <cstddef>
#include <cstdint>

#include "engine/modules/effects/convolution/ImpulseEnvelope.h"

namespace Dvk::Conv {

// The longest processed impulse, in seconds of the processing rate: a hostile stretch, rate or
// frame count must not make an impulse that takes gigabytes or never ends.
constexpr double kMaxImpulseSeconds = 60.0;

// One past the last of the n frames whose magnitude in either channel (`right` may be null)
// reaches 10^(trimDb / 20); 0 when none does. A trimDb of 0 or above (or not a number) keeps n.
size_t trimmedLength(const float* left, const float* right, size_t n, float trimDb) noexcept;

// M = maxStretchPercent / 100: 1 + p (M - 1) when linear, else M^(2p - 1).
float stretchFactor(float p, float maxStretchPercent, bool linear) noexcept;

// trunc((processingRate / fileRate) s v), computed in single precision; a file rate of 0 or
// less reads as 44,100 Hz; 0 when the result is not finite or not positive, and at most
// kMaxImpulseSeconds of the processing rate.
size_t processedLength(float processingRate, float fileRate, float stretch, size_t v) noexcept;

// v source samples to L output samples: a copy when v = L, else output i interpolates at
// q = i v / L through the 6-point fifth-order polynomial over source[k - 2 .. k + 3] (k = int(q),
// samples outside the source read as 0). Exact at the nodes; reproduces polynomials up to the
// fourth degree away from the ends.
void resample(const float* source, size_t v, float* output, size_t L) noexcept;

// Energy mode: E = sum of squares, d = -10 log10(E / 6), the gain 10^(d / 20) = sqrt(6 / E)
// within -90 < d < 48, else 0 (the channel then leaves with energy 6 whatever its level). The
// decibels of an energy ratio are 10 log10 of it: taken as 20 log10, the gain would be 6 / E and
// an impulse twice as loud would come out half as loud instead of the same.
// Peak mode: 1 / max |x|, 0 for silence.
float normalisationGain(const float* data, size_t length, bool energy) noexcept;

// The factor that keeps a resampled impulse's frequency response, and so the convolver's level,
// what it is at the file's own rate. Resampling to Re keeps the amplitude of the samples but
// takes Re / Rf of them for each second of the file, so the convolution sums Re / Rf times as
// many products: the response grows by Re / Rf (peak normalisation and none leave it so, the
// factor is Rf / Re); energy normalisation sees the energy grow by Re / Rf as well, which leaves
// sqrt(Re / Rf) to undo. A file rate of 0 or less reads as 44,100 Hz; 1 for rates that are not
// positive.
float rateCompensation(float processingRate, float fileRate, bool energyNormalised) noexcept;

// The convolver's wet signal comes one latency block late; with a dry signal that is not delayed
// the two mix with a lag of `latencyBlock` frames, a comb whose notches move with the rate (a
// held note's level changed by about a decibel between 44.1 and 48 kHz). The silence to put
// before the impulse so that the lag stays what one block is at 44.1 kHz: round(block x rate /
// 44,100) - block frames, 0 at or below 44.1 kHz and for a block or rate that is not positive.
size_t wetLeadFrames(int64_t latencyBlock, float processingRate) noexcept;

// Multiplies each channel (one or two; `right` may be null or equal to `left`) by the
// envelope, started at sample 0 and released at `releaseStart`.
void applyEnvelope(float* left, float* right, size_t length, const ImpulseEnvelope::Shape& shape,
                   size_t releaseStart) noexcept;

} // namespace Dvk::Conv
