#pragma once
// Vantor::Q6Z::ToneCoefficients: coefficients and states of a two-branch polyphase allpass
// half-band filter that takes a twice-oversampled signal back to the stream rate. Each branch is a
// first-order allpass in z^-2, (c + z^-2) / (1 + c z^-2); branch B sees the input one sample later.
// Their sum is a half-band low-pass with a gain of 2 (3.01 dB lower at a quarter of the doubled
// rate). `decimate` runs the filter the way its users run it inline.
//
// Threading: plain data owned by one voice or channel, used on its processing thread.

namespace Vantor::Q6Z {

struct ToneCoefficients {
    float outputA = 0.0f;
    float coefficientA = 0.155f;
    float stateA1 = 0.0f;
    float stateA2 = 0.0f;
    float outputB = 0.0f;
    float coefficientB = 0.6092f;
    float stateB1 = 0.0f;
    float stateB2 = 0.0f;
    // Branch B's delayed input (the previous input sample).
    float delayedInput = 0.0f;

    // The two coefficients; the four states and the delayed input 0; the outputs stay.
    static void init(ToneCoefficients& record) noexcept;

    // One input sample at the doubled rate through both branches.
    void push(float x) noexcept {
        outputA = coefficientA * x + stateA2;
        stateA2 = stateA1;
        stateA1 = x - coefficientA * outputA;
        outputB = coefficientB * delayedInput + stateB2;
        stateB2 = stateB1;
        stateB1 = delayedInput - coefficientB * outputB;
        delayedInput = x;
    }
    // A pair of inputs at the doubled rate in, one output at the stream rate out.
    float decimate(float x1, float x2) noexcept {
        push(x1);
        push(x2);
        return outputA + outputB;
    }
};

} // namespace Vantor::Q6Z
