#pragma once
// Vantor::Q6Z::complexFft: the library's own in-place radix-2 complex FFT, with an optional phase
// step before the inverse transform, and the polar conversion helpers of the spectral effects.
//
// Threading: pure functions on caller-owned data; real-time safe (no allocation).

namespace Vantor::Q6Z {

// Transforms N complex values (2N interleaved floats, N a power of two) in place: forward
// e^(−j…), inverse e^(+j…), no scaling (a forward and an inverse transform multiply by N).
// Before an inverse transform with phaseOffsets present and phaseScale > 0, the phase step: for
// float index i = phaseStart + 1 … N − 1 in increasing order, the pair (data[i], data[i + 1]) is
// rotated by phaseOffsets[i] × phaseScale, keeping its magnitude. The index steps by one float, so
// successive pairs overlap and each step starts from the value the step before wrote.
void complexFft(float* data, int N, bool inverse, const float* phaseOffsets = nullptr, int phaseStart = 0,
                float phaseScale = 0.0f) noexcept;

// Magnitude through `magnitude`, the angle (−π..π, 0 at the origin) as the result.
float toPolar(float* magnitude, float imaginary, float real) noexcept;
void fromPolar(float* imaginary, float* real, float angle, float magnitude) noexcept;

} // namespace Vantor::Q6Z
