#pragma once
// Vantor::Q6Z::DjDelayLine: the two delay lines of the DJ delay (left and right, four seconds at
// the stream's rate) with the reads its modes use, and the timing that keeps every read inside
// the lines:
// - a synced time longer than the line is halved until it fits (the convention of the library's
//   other delays), so "Time 4" at 30 bpm plays 2 beats;
// - the gliding (Helix) delay is held at length − 2, so its two-sample fractional read fits;
// - a tempo of 0, below 0 or NaN gives 0 samples per beat: no division by it and no time
//   derived from it beyond the line.
// Every read also clamps its delay to the line, so a caller's out-of-range delay never indexes
// outside it.
//
// Threading: owned by one effect; allocate runs while the effect is not processing, everything
// else on its processing thread.

#include <cstdint>
#include <vector>

namespace Vantor::Q6Z {

class DjDelayLine {
public:
    // Both lines of int(seconds × rate) samples, reallocated only when that length changes,
    // zeroed; write index 0.
    void allocate(float rate, float seconds);
    void clear() noexcept;
    int32_t length() const noexcept { return size; }
    int32_t writeIndex() const noexcept { return write; }

    // The sample written `delay` samples ago (0 = the cell about to be written, holding the oldest
    // sample); the delay is clamped to 0..length.
    float tap(int channel, int32_t delay) const noexcept;
    // x · tap(current) + (1 − x) · tap(previous), both channels: the crossfade of a time change.
    void readCrossfaded(int32_t current, int32_t previous, float x, float& left, float& right) const noexcept;
    // Linear interpolation between the samples `delay` and `delay` + 1 samples ago (the delay is
    // clamped to 0..length − 2).
    void readFractional(float delay, float& left, float& right) const noexcept;
    // The sample at line index `index`, the index wrapped into the line (0 for an empty line):
    // the capture engines read the lines at absolute positions.
    float at(int channel, int32_t index) const noexcept;
    // `index` wrapped into 0..length − 1 (0 for an empty line), negative indices included.
    int32_t wrap(int64_t index) const noexcept;
    // Records one stereo sample and advances the write index.
    void record(float left, float right) noexcept;

    // Samples per beat of a tempo: 60 × rate / tempo, 0 for a tempo that is not above 0
    // (core/helpers/TempoSamples.h).
    static double samplesPerBeat(double tempo, double rate) noexcept;
    // Whole samples of `beats` at `samplesPerBeat`, halved until they fit a line of `length`.
    static int32_t syncedDelay(double samplesPerBeat, float beats, int32_t length) noexcept;
    // Whole samples of `ms` at `rate`, held at length − 2 (and at least 0).
    static int32_t glideDelay(float ms, float rate, int32_t length) noexcept;

private:
    int32_t index(int32_t delay) const noexcept;

    std::vector<float> lines[2];
    int32_t size = 0;
    int32_t write = 0;
};

// The Spiral feedback clip with its knee fixed at 1: 0.9 · (v − v·|v|/4) for v = s/0.9 up to
// |v| = 2, ±0.9 beyond; so the recorded signal stays within ±0.9.
float djSpiralClip(float s) noexcept;

} // namespace Vantor::Q6Z
