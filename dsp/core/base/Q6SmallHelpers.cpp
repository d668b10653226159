/*
 * Runs sample-by-sample filter and clip steps whose state persists between calls, and maps a key
 * or velocity to a fade gain. The allpass pair and the clipper each work from earlier samples, so
 * samples must arrive in order and one state object serves one signal. reset or set starts that
 * state for a new signal.
 */
#include "dsp/core/base/Q6SmallHelpers.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

void HilbertAllpassPair::reset() noexcept {
    in1 = in2 = 0.0f;
    statesA.fill(0.0f);
    statesB.fill(0.0f);
    signs = {1.0f, -1.0f, -1.0f, 1.0f};
    outA = outB = 0.0f;
    previousB = 0.0f;
    offset = -1e-10f;
    coefficientsA = {0.06383595f, 0.4221012f, 0.7387502f, 0.8982763f, 0.9634097f, 0.9893181f};
    coefficientsB = {0.2256218f, 0.6008331f, 0.8350303f, 0.9383833f, 0.9790951f, 0.9967239f};
}

float HilbertAllpassPair::runChain(const std::array<float, 6>& coefficients, std::array<float, 12>& states,
                                   float x, float x2) noexcept {
    // Section i keeps y[n-1] at 2i and y[n-2] at 2i + 1; its input history is the previous
    // section's output history (the first section's is the pair's input history).
    float input = x;
    float input2 = x2;
    for (std::size_t i = 0; i < 6; ++i) {
        float& y1 = states[2 * i];
        float& y2 = states[2 * i + 1];
        const float y = coefficients[i] * (input - y2) + input2;
        // The old y[n-2] is saved before the shift, because the next section takes it as its own
        // delayed input.
        const float nextInput2 = y2;
        y2 = y1;
        y1 = y;
        input = y;
        input2 = nextInput2;
    }
    return input;
}

void HilbertAllpassPair::step(float x) noexcept {
    // Over successive samples signs[0] runs 1, 1, -1, -1 and repeats, and signs[3] is the sign the
    // next sample will get.
    const float sign = signs[0];
    const float v = (x + offset) * sign;
    const float a = runChain(coefficientsA, statesA, v, in2);
    const float b = runChain(coefficientsB, statesB, v, in2);
    // Both chains need the input from two samples back, so the history shifts only after they have
    // run.
    in2 = in1;
    in1 = v;
    outA = a * sign;
    outB = previousB * signs[3];
    previousB = b;
    std::rotate(signs.rbegin(), signs.rbegin() + 1, signs.rend());
}

bool HilbertAllpassPair::operator==(const HilbertAllpassPair& other) const noexcept {
    return in1 == other.in1 && in2 == other.in2 && statesA == other.statesA && statesB == other.statesB &&
           signs == other.signs && outA == other.outA && outB == other.outB && offset == other.offset &&
           previousB == other.previousB && coefficientsA == other.coefficientsA &&
           coefficientsB == other.coefficientsB;
}

float NoteRangeFade::gainFor(int v) const noexcept {
    if (v < low || v > high)
        return 0.0f;
    // The + 1 gives the edge itself a share: with low 60 and setLowFade(3), 60 gives 0.25 and 62
    // gives 0.75; from 63 on the upper ramp decides.
    const float r = static_cast<float>(v - low + 1) * lowSlope;
    if (r < 1.0f)
        return r;
    return std::min(static_cast<float>(high - v + 1) * highSlope, 1.0f);
}

void SignedGain::set(float newValue, float amount) noexcept {
    static constexpr float kSigns[2] = {1.0f, -1.0f};
    value = newValue;
    sign = kSigns[amount < 0.0f ? 1 : 0];
    magnitude = std::fabs(amount);
}

float averagedHardClip(SignedGain& state, float x) noexcept {
    const float t = state.value;
    float a = state.sign * x;
    if (a < 0.0f) {
        state.sign = -state.sign;
        // After a polarity change the previous input is negative in the new frame and is held at
        // -t: with t = 1, previous 3 and x = -2, m is -1 and a is 2, which returns -1/3.
        state.magnitude = state.magnitude > t ? -t : -state.magnitude;
        a = state.sign * x;
    }
    const float m = state.magnitude;
    float y;
    // In both divisions a and m lie on different sides of t, so the divisor is not zero. With t =
    // 1, m = 0.5 and a = 2 the result is 1 - 0.125 / 1.5, about 0.917.
    if (a < t)
        y = m < t ? (m + a) * 0.5f : t - 0.5f * (t - a) * (t - a) / (m - a);
    else
        y = m < t ? t - 0.5f * (t - m) * (t - m) / (a - m) : t;
    state.magnitude = a;
    return state.sign * y;
}

} // namespace Vantor::Q6Z
