#pragma once
// Vantor::Q6Z noise sources: the per-thread multiplicative generator behind fastRandom*
// (state = state × 48271 mod 2^23) and NoiseLcg16, a 16-bit linear congruential generator an
// effect or voice embeds for a reproducible sequence.
//
// The per-thread state is seeded on the thread's first call from the kernel's random source
// without opening a file and without allocating (the first call may come on the audio
// thread), and the seed is made odd: a state whose low 23 bits are zero would freeze the
// generator at 0, and an even one shortens the sequence.
//
// Threading: each thread has its own generator state, so no locks; a NoiseLcg16 belongs to
// one processing thread.

#include <array>
#include <cstdint>

namespace Vantor::Q6Z {

float fastRandomUnipolar() noexcept;
float fastRandomBipolar() noexcept;
std::array<float, 4> fastRandomUnipolar4() noexcept;
std::array<float, 4> fastRandomBipolar4() noexcept;
void fastRandomFillUnipolar(float* values, int count) noexcept;
void fastRandomFillBipolar(float* values, int count) noexcept;
// |Gaussian × deviation| by the polar method; a fresh unipolar value when that exceeds 1.
float fastRandomHalfGaussian(float deviation) noexcept;

// The calling thread's generator state; setting it also marks the thread as seeded, so a
// test or a caller that wants a reproducible stream can start from a known state (taken
// as given, even or zero included).
uint32_t fastRandomState() noexcept;
void fastRandomSetState(uint32_t state) noexcept;

class NoiseLcg16 {
public:
    NoiseLcg16() noexcept = default;
    explicit NoiseLcg16(uint16_t seed) noexcept : state(seed) {}
    void setSeed(uint16_t seed) noexcept { state = seed; }
    uint16_t next() noexcept {
        state = static_cast<uint16_t>(state * multiplier + increment);
        return state;
    }
    float nextUnipolar() noexcept { return static_cast<float>(next()) * 0.000015259022f; }
    float nextBipolar() noexcept { return static_cast<float>(next()) * 0.000030518044f - 1.0f; }

private:
    uint16_t multiplier = 13709;
    uint16_t increment = 13849;
    uint16_t state = 1234;
};

} // namespace Vantor::Q6Z
