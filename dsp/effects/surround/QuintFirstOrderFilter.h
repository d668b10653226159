#pragma once
// Vantor::Q6Z::QuintFirstOrderFilter: five first-order filters (one per surround channel) sharing
// one coefficient pair, designed through the library's allpass warp. Low-pass channel:
// y = c·y1 + g·(x + x1); high-pass channel: y = c·y1 + g·(x − x1).
//
// Threading: owned by one kernel; runs on its processing thread.

#include <array>
#include <cstddef>

namespace Vantor::Q6Z {

class QuintFirstOrderFilter {
public:
    static constexpr int kChannels = 5;

    // Zeroes the ten state values only.
    void reset() noexcept;
    // x: the corner as a fraction of the Nyquist frequency.
    void setLowPass(float x) noexcept;
    void setHighPass(float x) noexcept;
    // Sets every stored output whose magnitude is below `floor` to 0.
    void flushDenormals(float floor) noexcept;

    float lowPass(int k, float x) noexcept {
        State& s = states[static_cast<std::size_t>(k)];
        s.y1 = coefficient * s.y1 + gain * (x + s.x1);
        s.x1 = x;
        return s.y1;
    }
    float highPass(int k, float x) noexcept {
        State& s = states[static_cast<std::size_t>(k)];
        s.y1 = coefficient * s.y1 + gain * (x - s.x1);
        s.x1 = x;
        return s.y1;
    }

    float getCoefficient() const noexcept { return coefficient; }
    float getGain() const noexcept { return gain; }
    float output(int k) const noexcept { return states[static_cast<std::size_t>(k)].y1; }

private:
    struct State {
        float x1 = 0.0f;
        float y1 = 0.0f;
    };
    std::array<State, kChannels> states{};
    float coefficient = 0.0f;
    float gain = 0.0f;
};

} // namespace Vantor::Q6Z
