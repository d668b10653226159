#pragma once
// Vantor::Q6Z::DecimatorStepKernel: the band-limited impulse the decimator's anti-alias path adds,
// scaled by each jump of the held value, into a 16-slot ring per channel before a leaky
// integrator turns the impulses back into a (band-limited) staircase.
//
// 1024 entries, 16 output samples at 64 phases each, symmetric about 511.5. The shape: a
// sinc cut at 0.454 of the output rate (its first zeros 70.5 entries either side of the
// centre) less a small constant, both under a raised-cosine window over the 16 samples, scaled
// so that the peak at entries 511 and 512 is 0.908135; the 16 taps of every phase then sum to
// 0.975, and the first and last entries are 0. The constant lowers each phase's sum by the
// same amount, because the window's 16 integer-spaced samples always sum to 8.
//
// Threading: the table is built on first use (the decimator's constructor, main thread) and
// read-only after; addStep runs on the audio thread.

namespace Vantor::Q6Z::DecimatorStepKernel {

inline constexpr int kSize = 1024;
inline constexpr int kPhases = 64;
inline constexpr int kTaps = 16;

// Entry `index`, 0 outside 0 .. 1023.
float at(int index) noexcept;
// Builds the table (idempotent); call before the first addStep.
void ensureBuilt() noexcept;
// Adds `jump` times the kernel at the fractional instant c (−1 ≤ c ≤ 0, samples before the
// current one) into ring slots slot .. slot + 15 (modulo 16): phase j = trunc(−64c), fraction
// u = −64c − j, slot k gains jump × (entry(j + 64k)(1 − u) + entry(j + 1 + 64k)u).
void addStep(float* ring, int slot, float jump, float c) noexcept;

} // namespace Vantor::Q6Z::DecimatorStepKernel
