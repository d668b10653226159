#pragma once
// Vantor::Q6Z::OBSynth::OBSynthHalfband and OBSynthDcBlocker: the OBSynth output stage. The halfband
// stage is the 11-tap symmetric FIR (c0, 0, c1, 0, c2, 0.5, c2, 0, c1, 0, c0) in polyphase form:
// one (even, odd) input pair in, one output at half the rate, gain 1 at DC, left and right
// together. The DC blocker is a one-pole high-pass y = (y' + x - x')(1 - k) with k from the
// voice rate (about 3.3e-4 at 44.1 kHz, a corner near 2.3 Hz).
//
// Threading: plain state, used on the synth's audio thread only.

namespace Vantor::Q6Z::OBSynth {

struct OBSynthHalfband {
    static constexpr float c0 = 0.0130057801f;
    static constexpr float c1 = -0.0635838136f;
    static constexpr float c2 = 0.300578028f;

    // One stereo output from the stereo pairs (evenL, oddL) and (evenR, oddR).
    void process(float evenL, float oddL, float evenR, float oddR, float& outL, float& outR) noexcept {
        outL = step(stateL, evenL, oddL);
        outR = step(stateR, evenR, oddR);
    }
    void clear() noexcept {
        for (int i = 0; i < 5; ++i)
            stateL[i] = stateR[i] = 0.0f;
    }

    float stateL[5] = {}, stateR[5] = {};

private:
    static float step(float* s, float e, float o) noexcept {
        const float y = s[4] + c0 * e;
        s[4] = s[3] + c1 * e;
        s[3] = s[2] + c2 * e;
        s[2] = s[1] + c2 * e + 0.5f * o;
        s[1] = s[0] + c1 * e;
        s[0] = c0 * e;
        return y;
    }
};

struct OBSynthDcBlocker {
    // k for a voice rate of rate x os (x = 5 / voice rate).
    static float coefficient(float rate, int oversampling) noexcept {
        const float x = 5.0f * (1.0f / rate) * (1.0f / static_cast<float>(oversampling));
        return ((1.448f * x - 3.482f) * x + 2.897f) * x;
    }
    void process(float& left, float& right) noexcept {
        const float yl = (outputL + left - inputL) * (1.0f - k) + 1e-18f - 1e-18f;
        const float yr = (outputR + right - inputR) * (1.0f - k) + 1e-18f - 1e-18f;
        inputL = left;
        inputR = right;
        outputL = left = yl;
        outputR = right = yr;
    }
    void clear() noexcept { inputL = inputR = outputL = outputR = 0.0f; }

    float k = 0.52925f;
    float inputL = 0.0f, inputR = 0.0f, outputL = 0.0f, outputR = 0.0f;
};

} // namespace Vantor::Q6Z::OBSynth
