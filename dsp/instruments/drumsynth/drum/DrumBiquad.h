#pragma once
// Vantor::Q6Z::Drum::Biquad: the drum layers' own direct-form-II biquad section and its
// designer. Modes: 0 peaking (cookbook form, gain = A), 1 low-pass, 2 high-pass (with gain 1
// the cookbook forms; with another gain the normalisation uses α / A while a2 uses α, as the
// layers always design these two with gain 1), 3 first-order high-pass (3.01 dB down at its
// frequency). Kept apart from the library's BiquadFilter, whose users expect other coefficients.
//
// Threading: a plain value owned by one voice, touched only by the rendering thread; nothing
// allocates, locks or throws.

namespace Vantor::Q6Z::Drum {

class Biquad {
public:
    float process(float x) noexcept {
        const float w = x - a1 * w1 - a2 * w2;
        const float y = b0 * w + b1 * w1 + b2 * w2;
        w2 = w1;
        w1 = w;
        return y;
    }
    // frequency in Hz, invRate = 1 / sample rate, mode 0..3 (others design mode 0). Clears the state.
    void design(float frequency, float gain, float q, float invRate, int mode) noexcept;

    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float w1 = 0.0f;
    float w2 = 0.0f;
};

} // namespace Vantor::Q6Z::Drum
