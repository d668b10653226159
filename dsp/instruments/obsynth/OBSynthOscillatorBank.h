#pragma once
// Vantor::Q6Z::OBSynth::OBSynthOscillatorBank: the oscillators of up to four OBSynth voices side by
// side (lane k: voice k), one vector per oscillator (1, 2, the sub oscillator). Each is a
// band-limited saw (a two-sample polynomial correction around the jump), a pulse made of two
// saws and a leaky-integrated triangle, morphed by the shape z: 0 triangle (-4T), 0.5 saw, 1
// pulse x 0.8. With sync on, a voice whose oscillator 2 wraps in a sample restarts its
// oscillators 1 and the sub at the exact fraction of the sample. Increments are cycles per voice
// sample and are clamped to 0.5. A voice's fourth, auxiliary oscillator (the mixer plays noise in
// its place) is not computed: it changes no output.
// The steps themselves are templates of the vector width (OBSynthOscillatorLanes.h), which the
// eight-lane kernel instantiates for its own vectors.
// OBSynthVoiceOscillators is the same for one voice alone, its oscillators in lanes 0..2 of one
// vector (lane 3 runs along unheard): a lone voice's quarter of the work.
// OBSynthOscillatorBankReference is the same algorithm for one voice, lane by lane in scalars,
// with the auxiliary lane (tests compare).
//
// Threading: plain state of the voices being rendered, used on the synth's audio thread only.

#include "dsp/core/kernels/FloatLanes.h"

namespace Vantor::Q6Z::OBSynth {

// One sample's inputs, oscillator j's values of the voices in lanes.
struct OBSynthOscillatorInputs {
    Halvern::Dsp::FloatLanes increment[3] = {}; // cycles per voice sample
    Halvern::Dsp::FloatLanes shape[3] = {};     // z 0..1
    Halvern::Dsp::FloatLanes width[3] = {};     // pulse width v
    Halvern::Dsp::FloatLanes phaseOffset[3] = {};
    bool sync = false;
};

struct OBSynthOscillatorBank {
    // One voice sample of the three oscillators of every lane, into out[0..2].
    void process(const OBSynthOscillatorInputs& in, Halvern::Dsp::FloatLanes* out) noexcept;

    Halvern::Dsp::FloatLanes phase[3] = {};
    Halvern::Dsp::FloatLanes triangle[3] = {};
};

struct OBSynthVoiceOscillators {
    // One sample of oscillators 1, 2 and the sub (lanes 0..2 of every vector).
    Halvern::Dsp::FloatLanes process(Halvern::Dsp::FloatLanes increment, Halvern::Dsp::FloatLanes shape,
                                     Halvern::Dsp::FloatLanes width, Halvern::Dsp::FloatLanes offset,
                                     bool sync) noexcept;

    Halvern::Dsp::FloatLanes phase{};
    Halvern::Dsp::FloatLanes triangle{};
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
