#pragma once
// Vantor::Q6Z::OBSynth::OBSynthOscillatorBank: the OBSynth voice's four oscillator lanes (oscillator 1,
// oscillator 2, the sub oscillator, an auxiliary lane whose output the mixer replaces by noise),
// computed together in one four-lane vector. Each lane is a band-limited saw (a two-sample
// polynomial correction around the jump), a pulse made of two saws and a leaky-integrated
// triangle, morphed by the shape z: 0 triangle (-4T), 0.5 saw, 1 pulse x 0.8. With sync on,
// a wrap of oscillator 2 restarts lanes 0, 2 and 3 at the exact fraction of the sample.
// Increments are cycles per voice sample and are clamped to 0.5.
// OBSynthOscillatorBankReference is the same algorithm lane by lane in scalars (tests compare).
//
// Threading: plain state of one voice, used on the synth's audio thread only.

#include "dsp/core/kernels/FloatLanes.h"

namespace Vantor::Q6Z::OBSynth {

struct OBSynthOscillatorInputs {
    Halvern::Dsp::FloatLanes increment{};   // cycles per voice sample
    Halvern::Dsp::FloatLanes shape{};       // z 0..1
    Halvern::Dsp::FloatLanes width{};       // pulse width v
    Halvern::Dsp::FloatLanes phaseOffset{}; // o
    bool sync = false;
};

class OBSynthOscillatorBank {
public:
    // One voice sample of all four lanes.
    Halvern::Dsp::FloatLanes process(const OBSynthOscillatorInputs& in) noexcept;

    Halvern::Dsp::FloatLanes phase{};
    Halvern::Dsp::FloatLanes triangle{};

private:
    Halvern::Dsp::FloatLanes laneStep(Halvern::Dsp::FloatLanes dt, Halvern::Dsp::FloatLanes u,
                                      const OBSynthOscillatorInputs& in) noexcept;
};

class OBSynthOscillatorBankReference {
public:
    void process(const float increment[4], const float shape[4], const float width[4], const float offset[4], bool sync,
                 float out[4]) noexcept;
    // The band-limited saw of phase `phi` with step `dt` (0 < dt <= 0.5).
    static float saw(float phi, float dt) noexcept;

    float phase[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float triangle[4] = {0.0f, 0.0f, 0.0f, 0.0f};

private:
    float laneStep(int lane, float dt, float u, float shape, float width, float offset) noexcept;
};

// The mixer's ring modulation of oscillator 1 by oscillator 2: depth 1 gives out1 x out2,
// depth 0 leaves out1.
inline float obSynthRing(float out1, float out2, float depth) noexcept {
    return out1 * (1.0f + (out2 - 1.0f) * depth);
}

} // namespace Vantor::Q6Z::OBSynth
