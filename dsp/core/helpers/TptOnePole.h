#pragma once
// Vantor::Q6Z virtual-analogue one-pole kernels built on the trapezoidal (bilinear, pre-warped)
// integrator: G = g / (1 + g), g = tan(π fc / rate); per sample v = (x − s) G, low = s + v,
// s = low + v, high = x − low. Every kernel of the family starts with FilterOutputs, 18 float slots
// indexed by response type; a tick writes only the slots of the responses it produces.
//
// Threading: plain data owned by one voice, used on its processing thread.

#include <array>
#include <cstddef>

namespace Vantor::Q6Z {

struct FilterOutputs {
    enum Slot {
        kLowPass1 = 0,
        kLowPass2 = 1,
        kLowPass4 = 3,
        kHighPass1 = 4,
        kHighPass2 = 5,
        kBandPass2 = 8,
        kBandStop2 = 10,
        kAllPass1 = 12,
        kMatchedLowPass1 = 14,
        kMatchedLowPass2 = 15,
        kMatchedLowPass4 = 17,
    };
    std::array<float, 18> slots{};
    float operator[](int slot) const noexcept { return slots[static_cast<size_t>(slot)]; }
    float& operator[](int slot) noexcept { return slots[static_cast<size_t>(slot)]; }
};

// Slots 0 low-pass, 4 high-pass, 12 all-pass (low − high), 14 matched low-pass (low + G high).
struct OnePoleTpt {
    FilterOutputs outputs;
    float sampleRate = 44100.0f;
    float halfPeriod = 1.0f / 88200.0f;
    float cutoff = 0.0f;
    float state = 0.0f;
    float G = 0.0f;

    // Slots and state 0, rate fields set.
    void init(float rate) noexcept;
    void setState(float s) noexcept { state = s; }
    // Recomputes G only when the cutoff (Hz) changes.
    void setCutoff(float hz) noexcept;
    void updateCoefficient() noexcept;
    void tick(float x) noexcept {
        const float v = (x - state) * G;
        const float low = state + v;
        state = low + v;
        const float high = x - low;
        outputs[FilterOutputs::kLowPass1] = low;
        outputs[FilterOutputs::kHighPass1] = high;
        outputs[FilterOutputs::kAllPass1] = low - high;
        outputs[FilterOutputs::kMatchedLowPass1] = low + G * high;
    }
};

// A one-pole stage of a coupled ladder: its input is formed from gamma, a feedback value from the
// stage above and epsilon times its own feedback output beta (state + feedback delta).
struct OnePoleVa {
    // Set by the owner.
    float a0 = 1.0f;
    float G = 0.0f;
    float beta = 0.0f;
    float gamma = 1.0f;
    float delta = 0.0f;
    float epsilon = 0.0f;
    FilterOutputs outputs;
    float sampleRate = 44100.0f;
    float halfPeriod = 1.0f / 88200.0f;
    float cutoff = 0.0f;
    float state = 0.0f;
    float feedback = 0.0f;

    // Slots, state and feedback 0, rate fields set (a0 … epsilon stay).
    void init(float rate) noexcept;
    void setCutoff(float hz) noexcept;
    void updateCoefficient() noexcept;
    float feedbackOutput() const noexcept { return beta * (state + feedback * delta); }
    const FilterOutputs& tick(float x) noexcept {
        const float u = x * gamma + feedback + epsilon * feedbackOutput();
        const float v = (a0 * u - state) * G;
        const float low = state + v;
        state = low + v;
        outputs[FilterOutputs::kLowPass1] = low;
        outputs[FilterOutputs::kHighPass1] = u - low;
        outputs[FilterOutputs::kMatchedLowPass1] = low + G * (u - low);
        return outputs;
    }
};

// tan(π hz / rate) and G = g / (1 + g).
float tptWarp(float hz, float rate) noexcept;

} // namespace Vantor::Q6Z
