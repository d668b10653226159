#pragma once
// Vantor::Q6Z::DjFilterStage: the two-channel biquad of the DJ effect kernel, in direct form I,
// whose coefficients the kernel computes: y = a0 x + a1 x1 + a2 x2 + b1 y1 + b2 y2 (feedback added).
//
// Threading: plain data owned by one effect, used on its processing thread.

#include <array>
#include <cstddef>

namespace Vantor::Q6Z {

struct DjFilterStage {
    float a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
    float b1 = 0.0f, b2 = 0.0f;
    // Per channel: input history x1, x2, then output history y1, y2.
    std::array<std::array<float, 2>, 2> inputs{};
    std::array<std::array<float, 2>, 2> outputs{};

    // Clears both channels' histories; the coefficients stay.
    void reset() noexcept {
        inputs = {};
        outputs = {};
    }
    // channel 0 or 1.
    float processSample(int channel, float x) noexcept {
        auto& in = inputs[static_cast<size_t>(channel & 1)];
        auto& out = outputs[static_cast<size_t>(channel & 1)];
        const float y = a0 * x + a1 * in[0] + a2 * in[1] + b1 * out[0] + b2 * out[1];
        in[1] = in[0];
        in[0] = x;
        out[1] = out[0];
        out[0] = y;
        return y;
    }
};

} // namespace Vantor::Q6Z
