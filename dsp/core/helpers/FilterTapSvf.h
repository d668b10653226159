#pragma once
// Vantor::Q6Z::FilterTapSvf: the Chamberlin (state-variable) section of one filter-tap delay tap,
// with its low-pass and band-pass states and the previous input. The low-pass and band-pass
// outputs take the input as x + previous x (a zero at the Nyquist frequency keeps the
// recursion stable up to the coefficients the tap allows); the tap's high-pass output
// (highpassSample) takes the plain input. The filter-tap delay's taps and the trance gate's
// step filters use it.
//
// Threading: owned by one tap or step; used on its effect's processing thread only.

#include <cmath>

namespace Vantor::Q6Z {

struct FilterTapSvf {
    enum Type { kOff, kLowpass, kBandpass, kHighpass };

    float lowpass = 0.0f;
    float bandpass = 0.0f;
    float previousInput = 0.0f;

    // The frequency coefficient for a cutoff at the fraction u (at most 0.4) of the rate with
    // damping d: the plain Chamberlin 2 sin(pi u) corrected for the damping's detuning.
    static float frequencyCoefficient(float u, float d) noexcept {
        const float c = std::cos(6.2831855f * u);
        const float g = 0.5f * d * (1.0f - c);
        return std::sqrt(g * g + 2.0f * (1.0f - c)) - g;
    }

    float highpassSample(float x, float f, float d) noexcept {
        const float hp = x - d * bandpass - lowpass;
        bandpass += f * hp;
        lowpass += f * bandpass;
        return hp;
    }
    // Advances the low-pass and band-pass outputs by one input sample.
    void lowBandSample(float x, float f, float d) noexcept {
        bandpass += f * (x + previousInput - lowpass - d * bandpass);
        lowpass += f * bandpass;
        previousInput = x;
    }
    // States that decayed below 1e-8 become 0, so no denormal number enters the recursion.
    void flushTinyStates() noexcept {
        if (std::fabs(lowpass) < 1e-8f)
            lowpass = 0.0f;
        if (std::fabs(bandpass) < 1e-8f)
            bandpass = 0.0f;
    }
    void clear() noexcept { lowpass = bandpass = previousInput = 0.0f; }
};

} // namespace Vantor::Q6Z
