#pragma once
// Vantor::Q6Z::StageChain8: the state block of the library's resonant state-variable filter: a
// header of coefficients and eight per-channel records of two integrator states, the previous
// input and a smoothed high-pass accumulator, each with an output pointer that selects which of
// them is the channel's output (the low state after a reset; a high-pass user re-points it at the
// accumulator). The coefficients are set by the resonant filter's set-up; `step` is the per-sample
// channel step the users run.
//
// Threading: plain data owned by one effect, used on its processing thread. The pointers point
// into the block itself: a block is reset in place and never copied.

#include <array>
#include <cstddef>
#include <cstdint>

namespace Vantor::Q6Z {

struct StageChain8 {
    struct Channel {
        float* output = nullptr;
        float* second = nullptr;
        // The last input plus 1e-8 (the offset keeps the states away from denormals).
        float previous = 0.0f;
        float low = 0.0f;
        float band = 0.0f;
        float accumulator = 0.0f;
        // Used by the block's users; the reset clears the second and the third.
        std::array<float, 4> extra{};

        // Both pointers at the low state; the states and the second and third extra words 0.
        void reset() noexcept;
    };

    // 1 after a reset; selects one of two resonance scalings (0 against any other value).
    int32_t mode = 1;
    float dampingFloor = 1e-8f;
    float f = 0.0f;
    float k = 0.0f;
    float q = 0.0f;
    // Smoothing term of the high-pass accumulator (the step applies 1.9 − s).
    float s = 0.0f;
    std::array<Channel, 8> channels{};

    StageChain8() noexcept { reset(); }
    StageChain8(const StageChain8&) = delete;
    StageChain8& operator=(const StageChain8&) = delete;

    // Mode 1, damping floor 1e-8 and every channel record reset (f, k, q and s stay).
    void reset() noexcept;

    // One sample of one channel; returns the value the channel's output pointer selects.
    float step(int channel, float x) noexcept {
        Channel& c = channels[static_cast<size_t>(channel & 7)];
        const float g = x + c.previous - c.low - q * c.band;
        c.band += f * g;
        c.low += k * c.band;
        c.accumulator += (g - c.accumulator) * (1.9f - s);
        c.previous = x + 1e-8f;
        return *c.output;
    }
};

} // namespace Vantor::Q6Z
