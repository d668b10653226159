#include "dsp/core/base/Q6Random.h"

#include <chrono>
#include <cmath>
#include <sys/random.h>

namespace Vantor::Q6Z {

namespace {

constexpr uint32_t kMultiplier = 48271u;
constexpr uint32_t kMask = (1u << 23) - 1u;
constexpr float kUnipolarScale = 1.1920930e-07f; // 2^-23
constexpr float kBipolarScale = 2.3841861e-07f;  // 2^-22

// Initial-exec TLS: the per-thread state lives in the static TLS block, so its first use on a
// thread allocates nothing even inside a dynamically loaded plug-in.
struct ThreadGenerator {
    uint32_t state;
    bool seeded;
};
__attribute__((tls_model("initial-exec"))) thread_local ThreadGenerator generator{0u, false};

uint32_t freshSeed() noexcept {
    uint32_t seed = 0;
    // getrandom without a file descriptor; non-blocking so an unready pool never waits.
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
        const auto ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        const auto where = reinterpret_cast<uintptr_t>(&generator);
        seed = static_cast<uint32_t>(ticks ^ (ticks >> 32) ^ where ^ (static_cast<uint64_t>(where) >> 32));
    }
    return seed | 1u;
}

inline uint32_t& threadState() noexcept {
    if (!generator.seeded) {
        generator.state = freshSeed();
        generator.seeded = true;
    }
    return generator.state;
}

inline uint32_t step(uint32_t state) noexcept { return (state * kMultiplier) & kMask; }

} // namespace

float fastRandomUnipolar() noexcept {
    uint32_t& state = threadState();
    state = step(state);
    return static_cast<float>(state) * kUnipolarScale;
}

float fastRandomBipolar() noexcept {
    uint32_t& state = threadState();
    state = step(state);
    return static_cast<float>(state) * kBipolarScale - 1.0f;
}

void fastRandomFillUnipolar(float* values, int count) noexcept {
    uint32_t state = threadState();
    for (int i = 0; i < count; ++i) {
        state = step(state);
        values[i] = static_cast<float>(state) * kUnipolarScale;
    }
    generator.state = state;
}

void fastRandomFillBipolar(float* values, int count) noexcept {
    uint32_t state = threadState();
    for (int i = 0; i < count; ++i) {
        state = step(state);
        values[i] = static_cast<float>(state) * kBipolarScale - 1.0f;
    }
    generator.state = state;
}

std::array<float, 4> fastRandomUnipolar4() noexcept {
    std::array<float, 4> values{};
    fastRandomFillUnipolar(values.data(), 4);
    return values;
}

std::array<float, 4> fastRandomBipolar4() noexcept {
    std::array<float, 4> values{};
    fastRandomFillBipolar(values.data(), 4);
    return values;
}

float fastRandomHalfGaussian(float deviation) noexcept {
    float u = 0.0f;
    float s = 0.0f;
    // s = 0 would divide by zero (a frozen state gives u = v = −1 → s = 2 and loops forever;
    // bounded attempts fall back to a uniform value instead).
    for (int attempt = 0;; ++attempt) {
        if (attempt == 64)
            return fastRandomUnipolar();
        u = 2.0f * fastRandomUnipolar() - 1.0f;
        const float v = 2.0f * fastRandomUnipolar() - 1.0f;
        s = u * u + v * v;
        if (s < 1.0f && s > 0.0f)
            break;
    }
    const float g = std::fabs(u * std::sqrt(-2.0f * std::log(s) / s) * deviation);
    return g > 1.0f ? fastRandomUnipolar() : g;
}

uint32_t fastRandomState() noexcept { return threadState(); }

void fastRandomSetState(uint32_t state) noexcept {
    generator.state = state;
    generator.seeded = true;
}

} // namespace Vantor::Q6Z
