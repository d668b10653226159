#pragma once
// Vantor::Q6Z::SpringKernels: the spring reverb's dispersive impulse response (a chirp of about
// 16.6 ms whose oscillation speeds up toward its end), sampled at 14,700 Hz (244 taps) and at
// 16,000 Hz (266 taps). Fixed data.
//
// Threading: immutable; readable from any thread.

#include <array>

namespace Vantor::Q6Z::SpringKernels {

extern const std::array<float, 244> kKernel244;
extern const std::array<float, 266> kKernel266;

} // namespace Vantor::Q6Z::SpringKernels
