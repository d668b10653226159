#pragma once
// Vantor::Q6Z::Q6SynthVoice: the per-voice control engine of the classic synths (Q6Synth). It
// lives at the start of a pooled voice's payload (subclasses put their oscillator and filter
// state behind it) and computes, at note start and once per control tick of 32 samples: pitch
// with glide, the filter and amplitude envelopes, four LFOs, the modulation routing (two rows of
// the patch's play settings and the synth's 16 matrix rows) and the resulting pitch ratio,
// cutoff, resonance, amplitude and ramped stereo gains.
//
// Threading: touched only by the thread that processes the owning synth; nothing allocates,
// locks or throws.

#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/mod/EnvelopeVoice.h"
#include "dsp/parts/mod/ModMatrixKernels.h"
#include "dsp/parts/mod/ModulatorVoice.h"

#include <cstdint>

namespace Vantor::Q6Z {

class Q6Synth;
class Q6Voice;

struct Q6SynthVoice {
    static constexpr int kMaxBindings = 18;

    Q6Synth* synth;
    Q6Voice* header;
    int32_t seenChange;
    int32_t seenMatrix;
    int32_t delaySamples;
    int32_t tickCountdown;
    bool matrixBuilt;
    bool oneShot;

    ModulatorVoice lfo[4];
    EnvelopeVoice filterEnv;
    EnvelopeVoice ampEnv;

    float leftGain, rightGain, leftStep, rightStep;
    float pitch, cutoff, resonance, amplitude, panPosition, subclassPitchOffset;
    float glideTarget, glideCurrent;
    // Copies taken at refresh.
    float glideCoefficient, pitchExponent, smoothedCutoff, synthResonance, level, synthPan, filterKeytrack, envDepth;
    float filterVelocity, noteGain, panCentre;

    int32_t numBindings;
    ModRowProcessor bindings[kMaxBindings];
    int32_t bindingKinds[kMaxBindings];

    // Values read by the routing.
    float legatoValue, velocity, offVelocity, key, filterEnvValue, ampEnvValue;
    float lfoValue[4];
    float zero, one, random, alternate, gate, polyPressure;
    float sink, delay, busA, busB, lfoRateOffset[2];
    float detuneInput;

    // The common start: the record's note, transposition, fine offset, velocity and gain.
    void start(Q6Voice* voice, const MidiEventRecord& noteOn, Q6Synth* owner, bool glide) noexcept;
    // Copies the synth's values; rebuilds the routing when the matrix changed.
    void refresh() noexcept;
    void tick() noexcept;
    // Rebuilds the bindings, keeping running hold/drift/fade/lag values of unchanged routines.
    void buildRouting() noexcept;
    // Velocity-ranged release: filter normal, amplitude forced when `forceAmp`, LFO note-offs.
    void release(bool forceAmp) noexcept;
    // The envelope's stage is below the finished stage.
    bool sounding() const noexcept;

private:
    const float* sourceValue(int source) const noexcept;
    float* destinationValue(int destination) noexcept;
    void applyBindings() noexcept;
    void setGains(bool ramp) noexcept;
};

} // namespace Vantor::Q6Z
