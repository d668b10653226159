#pragma once
// Halvern::Dsp::LcgRandom: the engine's linear congruential random recurrence on a state of
// its own, state = state x 1664525 + 1013904223 (modulo 2^64). A draw uses bits 16..31 of the
// new state's low 32 bits: unipolar ((state mod 2^32) >> 16) / 65536 in [0, 1), bipolar
// (that - 32768) / 32768 in [-1, 1).
//
// The engine's process-wide random state (dsp/core/kernels/EngineRandom.h) runs the
// same recurrence on one atomic; this plain value serves owners that need a private,
// reproducible stream (curve displays).
//
// Threading: a plain value, used by one thread at a time.

#include <cstdint>

namespace Halvern::Dsp {

class LcgRandom {
public:
    static constexpr uint64_t kDefaultSeed = 568731;

    static constexpr uint64_t step(uint64_t state) noexcept { return state * 1664525ull + 1013904223ull; }
    static constexpr uint32_t bits16(uint64_t state) noexcept {
        return static_cast<uint32_t>((state & 0xFFFFFFFFull) >> 16);
    }
    static constexpr float toUnipolar(uint32_t bits) noexcept { return static_cast<float>(bits) / 65536.0f; }
    static constexpr float toBipolar(uint32_t bits) noexcept {
        return static_cast<float>(static_cast<int32_t>(bits) - 32768) / 32768.0f;
    }

    explicit constexpr LcgRandom(uint64_t seed = kDefaultSeed) noexcept : state(seed) {}

    void seed(uint64_t value) noexcept { state = value; }
    uint64_t getState() const noexcept { return state; }

    float unipolar() noexcept {
        state = step(state);
        return toUnipolar(bits16(state));
    }
    float bipolar() noexcept {
        state = step(state);
        return toBipolar(bits16(state));
    }

private:
    uint64_t state;
};

} // namespace Halvern::Dsp
