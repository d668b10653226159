#pragma once
// Vantor::Q6Z::ClassicSynth: what the two classic instruments (Sampler, SuperAnalog) share on top
// of Q6Synth: their own rows around the common block (ClassicSynthRows: "Detune", "Shape" and
// "Sub" in front, the hidden value 195 after it), the values those rows set, the pitch
// reference of the stream's rate, and the matrix destination list of the common 19 entries and a
// 20th, "Detune" (destination 19, the voices' detuneInput).
//
// Threading: as Q6Synth: parameters, events and rendering arrive in sequence on the thread that
// processes the owning patch.

#include "dsp/instruments/synth/Q6Synth.h"

namespace Vantor::Q6Z {

class ClassicSynth : public Q6Synth {
public:
    bool prepare(xrStreamInfo* stream) override;
    void setParameter(int64_t index, float value) noexcept override;
    // The matrix destination field takes the 20-entry list; the other fields are the common ones.
    const xrParameterType* getModRowType(int field) const noexcept override;
    float* getExtraDestination(Q6SynthVoice& voice, int destination) noexcept override;
    static constexpr int kDetuneDestination = 19;
    static constexpr int kDestinations = 20;

    float getDetune() const noexcept { return detune; }
    float getPitchReference() const noexcept { return pitchReference; }

protected:
    // sampleRows: the sampler's form of the own rows (its hidden value is "Content").
    ClassicSynth(xrDSP_Parent* parent, xrStreamInfo* stream, bool sampleRows);

    float detune = 0.5f;
    float shape = 0.0f;
    float sub = 0.0f;
    float pitchReference = 0.0f;
};

} // namespace Vantor::Q6Z
