/*
 * Each draw steps one shared atomic state through advance and scales 16 bits of the stepped value,
 * so setting the state redirects every later draw.
 */
#include "dsp/core/kernels/EngineRandom.h"

#include <atomic>

#include "dsp/core/kernels/LcgRandom.h"

namespace Halvern::Dsp {

namespace {

std::atomic<uint64_t> sharedRandomState{kRandomStartValue};

uint64_t advance() noexcept {
    uint64_t current = sharedRandomState.load(std::memory_order_relaxed);
    uint64_t next = 0;
    do {
        // A failed exchange reloads current, so next must be recomputed inside the loop.
        next = Halvern::Dsp::LcgRandom::step(current);
    } while (!sharedRandomState.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return next;
}

} // namespace

uint32_t nextRandom16() noexcept {
    return static_cast<uint32_t>((advance() & 0xFFFFFFFFull) >> 16);
}

float randomBipolar() noexcept {
    // The signed cast comes before the subtraction because a draw below 32768 would wrap if
    // unsigned.
    return static_cast<float>(static_cast<int32_t>(nextRandom16()) - 32768) / 32768.0f;
}

float randomUnipolar() noexcept {
    return static_cast<float>(nextRandom16()) / 65536.0f;
}

uint32_t randomIndex(uint32_t n) noexcept {
    const uint32_t r = nextRandom16() >> 8;
    // With n = 3, r = 255 gives 765 >> 8 = 2, the last position.
    return ((n * r) >> 8) & 0xFFu;
}

void setRandomState(uint64_t state) noexcept { sharedRandomState.store(state, std::memory_order_relaxed); }

uint64_t getRandomState() noexcept { return sharedRandomState.load(std::memory_order_relaxed); }

} // namespace Halvern::Dsp
