#pragma once
// Vantor::Q6Z::Granular::grainEightRun: up to eight Classic grains side by side in the processor's
// eight-float vectors (AVX2), for a stretch in which none of them can end, leave its sample or
// reach its window's end (the scheduler's group test). Each lane steps and reads as a grain
// played alone does (the same truncations, differences, products and sums, no fused products),
// the sample's and the window's neighbouring pairs gathered for the eight lanes at once, and
// each output sample takes the eight grains' values in their order: every sample the same as
// eight grains played one after another, or two groups of four.
//
// Whether the processor has AVX2 is decided once while the program starts; without it (or on
// other processors) grainEightRunAvailable() is false and the scheduler plays four at a time.
//
// Threading: pure functions on the caller's grains and buffers, any thread (the synth's audio
// thread); they allocate nothing and never throw.

#include <cstdint>

namespace Vantor::Q6Z::Granular {

struct Grain;

// True where grainEightRun may be called (AVX2).
bool grainEightRunAvailable() noexcept;

// Plays the `used` (5 to 8) grains eight[0..used - 1] for `count` samples into left and right
// (adding); the lanes past them idle. `data` holds `frames` frames of `channels` (1 or 2)
// values, `frames * channels` below 2^30 (the lanes' indices are 32-bit);
// `flat`: every grain stays in the window's flat part (its value exactly 1, not read). Each
// grain's position and phase step on and its length and sure counts drop by `count`.
void grainEightRun(const float* data, int64_t frames, int channels, bool flat, const float* window, Grain* eight, int used, float rateFactor, float* left, float* right, int count) noexcept;

} // namespace Vantor::Q6Z::Granular
