#pragma once
// Vantor::Q6Z small shared records: the 90-degree Hilbert allpass pair, a key or velocity
// zone with linear fades, a signed gain and a 17-word state block.
//
// Threading: plain values owned by one processor and used on its processing thread.

#include <array>
#include <cstdint>

namespace Vantor::Q6Z {

// Two cascades of six first-order allpass sections in z^-2, (c + z^-2) / (1 + c z^-2), whose
// outputs are 90 degrees apart over the audio band. `step` runs the pair on one sample.
class HilbertAllpassPair {
public:
    HilbertAllpassPair() noexcept { reset(); }
    void reset() noexcept;
    // Adds the anti-denormal offset, applies the first sign, runs both chains, writes output A
    // (chain A × first sign) and output B (chain B's previous output × fourth sign), then
    // rotates the sign pattern by one place.
    void step(float x) noexcept;
    float outputA() const noexcept { return outA; }
    float outputB() const noexcept { return outB; }
    // The owner flips the offset's sign once per block.
    void flipOffset() noexcept { offset = -offset; }
    bool operator==(const HilbertAllpassPair& other) const noexcept;

private:
    static float runChain(const std::array<float, 6>& coefficients, std::array<float, 12>& states, float x,
                          float x2) noexcept;

    float in1 = 0.0f, in2 = 0.0f;
    std::array<float, 12> statesA{};
    std::array<float, 12> statesB{};
    std::array<float, 4> signs{};
    float outB = 0.0f, outA = 0.0f;
    float offset = -1e-10f;
    float previousB = 0.0f;
    std::array<float, 6> coefficientsA{};
    std::array<float, 6> coefficientsB{};
};

class NoteRangeFade {
public:
    void setLow(int value) noexcept { low = value; }
    void setHigh(int value) noexcept { high = value; }
    void setLowFade(int steps) noexcept { lowSlope = 1.0f / static_cast<float>(steps + 1); }
    void setHighFade(int steps) noexcept { highSlope = 1.0f / static_cast<float>(steps + 1); }
    // 0 outside low..high; the lower ramp while it is below 1, else the upper ramp (at most 1).
    float gainFor(int v) const noexcept;

private:
    int32_t low = 0;
    int32_t high = 127;
    float lowSlope = 1.0f;
    float highSlope = 1.0f;
};

struct SignedGain {
    float sign = 1.0f;
    float magnitude = 0.0f;
    float value = 0.0f;
    void set(float newValue, float amount) noexcept;
};

// A hard clip at ±threshold averaged over the step from the previous input to x (the
// first-order antiderivative form, which keeps the clip's harmonics from folding back as
// hard), worked in a rectified domain. The state is a SignedGain started by set(threshold, 0):
// value is the threshold, sign the polarity, magnitude the previous rectified input. A flat
// input below the threshold passes unchanged; one beyond it gives ±threshold.
float averagedHardClip(SignedGain& state, float x) noexcept;

struct DspStateBlock {
    std::array<uint32_t, 17> words{};
    void reset() noexcept { words.fill(0u); }
};

} // namespace Vantor::Q6Z
