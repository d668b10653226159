#pragma once
// Vantor::Q6Z::ReflectionRuns: the loops of the early reflections' runs (ReflectionLine), eight
// samples a vector with AVX where the processor has it (chosen as the program starts, or per
// object for tests), else four with SSE2, and the rest one by one: the same operations on every
// sample in each form, so the same samples bit for bit (AVX alone, no fused products).
//
// A reflection line counts down, so a run of samples is a falling run of its cells: `top` is the
// cell of the run's first sample, top[-i] that of sample i.
//
// Threading: pure functions on the caller's arrays; real-time safe.

namespace Vantor::Q6Z::ReflectionRuns {

constexpr int kTaps = 8;

// True where the eight-sample forms may run (the processor has AVX: wideLanesAvailable()).
bool wideAvailable() noexcept;

// top[-i] = in[i], i < n.
void storeBackward(const float* in, int n, float* top, bool wide) noexcept;
// out[i] = top[-i], i < n.
void loadBackward(const float* top, int n, float* out, bool wide) noexcept;
// out[i] = 0 + taps[0][-i] × gains[0] + ... + taps[7][-i] × gains[7], added in that order.
void sumTaps(const float* const taps[kTaps], const float gains[kTaps], int n, float* out, bool wide) noexcept;

} // namespace Vantor::Q6Z::ReflectionRuns
