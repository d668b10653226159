#pragma once
// The engine's one process-wide pseudo-random state: a 64-bit linear congruential generator,
// state = state x 1664525 + 1013904223 (modulo 2^64), with a fixed start value. Every draw, by
// any user, advances the one state; which caller receives which value is not part of the
// behaviour.
//
// A bipolar draw yields (((state mod 2^32) >> 16) - 32768) / 32768, a value in [-1, 1); a
// unipolar draw yields ((state mod 2^32) >> 16) / 65536, a value in [0, 1).
//
// Threading: any thread (the audio threads of every engine instance and the main thread). The
// state is one atomic advanced with a compare-exchange loop: no lock, no allocation, never
// throws.

#include <cstdint>

namespace Halvern::Dsp {

// The start value of the process-wide state (fixed, so a fresh process draws the same values:
// the first unipolar draw is 0.649139404296875, the first bipolar one 0.29827880859375).
constexpr uint64_t kRandomStartValue = 568731;

// Advances the state and answers bits 16..31 of its low 32 bits (0 .. 65535). It lives with the
// DSP kernels (Halvern::Dsp), where the one state is, rather than in the framework's namespace.
uint32_t nextRandom16() noexcept;
// A value in [-1, 1).
float randomBipolar() noexcept;
// A value in [0, 1).
float randomUnipolar() noexcept;
// A position below n (n at most 256; 0 for n 0): one draw, r = bits 24..31 of the state's low
// 32 bits, result (n x r) / 256 rounded down, kept to its low 8 bits. The round-robin random
// mode draws its next turn with it.
uint32_t randomIndex(uint32_t n) noexcept;

// Sets the state (tests and deterministic renders only; main thread, before voices run).
void setRandomState(uint64_t state) noexcept;
uint64_t getRandomState() noexcept;

// The process-wide state in the shape the DSP kernels take as their generator
// (Halvern::Dsp::ExtendedLfo::next).
struct SharedRandom {
    float unipolar() noexcept { return randomUnipolar(); }
    float bipolar() noexcept { return randomBipolar(); }
};

} // namespace Halvern::Dsp
